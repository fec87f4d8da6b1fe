// Locale texts: conversion to UTF-8 from the locale's character set.
#include "output/locale_texts.h"

#include <gtest/gtest.h>

namespace kiv::output {
namespace {

TEST(ConvertToUtf8, FromTheLocalesCharacterSet) {
  EXPECT_EQ("M\u00e4r", convert_to_utf8("M\xe4r", "ISO-8859-1"));
  EXPECT_EQ("abc", convert_to_utf8("abc", "ANSI_X3.4-1968"));
  EXPECT_EQ("\u202f", convert_to_utf8("\u202f", "UTF-8"));
  EXPECT_EQ(std::nullopt, convert_to_utf8("\xff", "UTF-8"));
  EXPECT_EQ(std::nullopt, convert_to_utf8("x", "NO-SUCH-CHARSET"));
  EXPECT_EQ(std::nullopt, convert_to_utf8("x", ""));
}

}  // namespace
}  // namespace kiv::output

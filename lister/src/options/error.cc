// Messages and hints of option errors.
#include "options/error.h"

#include <fmt/format.h>

#include "text/quote.h"

namespace kiv::options {

namespace {

// Turns an OptionError into the message shown to the user and, for two common slips, into a hint.
// fmt_option_error visits the error's variant with one lambda per alternative, merged into a
// single callable by the struct below. There is no catch-all handler, so a new kind of error does
// not compile until it has a message.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Spelt out for compilers without deduction for aggregates (clang before 17).
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// A null flag marks a number that came from an environment variable, as in row_threshold_from_env.
std::string source_text(const NumberSource& source) {
  if (source.flag)
    return "option " + fmt_flag_spec(*source.flag);
  return "environment variable " + std::string(source.variable);
}

}  // namespace

std::string fmt_option_error(const OptionError& error) {
  return std::visit(
      Overloaded{
          [](const ScanFailed& e) { return fmt_arg_parse_error(e.error); },
          [](const BadValue& e) {
            std::string out = fmt::format("Option {} has no {} setting", fmt_flag_spec(*e.flag),
                                          quote_os_str(e.value));
            // The accepted values are listed only for a flag that declares some; otherwise the
            // message ends after the setting.
            if (e.flag->takes_value() && !e.flag->choices.empty())
              out += " (" + fmt_choices(e.flag->choices) + ")";
            return out;
          },
          [](const RepeatedFlag& e) {
            // One error type covers both cases: equal entries mean a repetition, different ones a
            // conflict.
            if (e.first == e.second)
              return fmt::format("Flag {} was given twice", fmt_given_flag(e.first));
            return fmt::format("Flag {} conflicts with flag {}", fmt_given_flag(e.first),
                               fmt_given_flag(e.second));
          },
          [](const OptionsConflict& e) {
            return fmt::format("Option {} conflicts with option {}", fmt_flag_spec(*e.first),
                               fmt_flag_spec(*e.second));
          },
          [](const UselessOption& e) {
            return fmt::format("Option {} is useless {} option {}", fmt_flag_spec(*e.flag),
                               e.given ? "given" : "without", fmt_flag_spec(*e.other));
          },
          [](const UselessWithoutEither& e) {
            return fmt::format("Option {} is useless without options {} or {}",
                               fmt_flag_spec(*e.flag), fmt_flag_spec(*e.either),
                               fmt_flag_spec(*e.or_other));
          },
          [](const TreeWithAllAll&) {
            return std::string("Option --tree is useless given --all --all");
          },
          [](const BadNumber& e) {
            std::string reason(number_error_text(e.kind));
            // The limit is printed for this kind alone, giving a reason that ends in, say, "(at
            // most 100)" for a limit of 100.
            if (e.kind == NumberErrorKind::AboveLimit)
              reason += fmt::format(" (at most {})", e.limit);
            return fmt::format("Value {} not valid for {}: {}", quote_str(e.value),
                               source_text(e.source), reason);
          },
          [](const BadGlob& e) { return fmt::format("Failed to parse glob pattern: {}", e.text); },
      },
      error.detail);
}

std::optional<std::string_view> option_error_hint(const OptionError& error) {
  if (const auto* scan = std::get_if<ScanFailed>(&error.detail)) {
    const auto* missing = std::get_if<MissingValue>(&scan->error);
    // Concerns the short letter t given without its value; the long spelling of the flag gets no
    // hint.
    if (missing && missing->flag == GivenFlag::short_letter('t'))
      return "To sort newest files last, try \"--sort newest\", or just \"-snew\"";
  }
  if (const auto* bad = std::get_if<BadValue>(&error.detail)) {
    // Compares the address of the flag, so the error has to point at flag::TIME itself.
    // deduce_time_types does that: a time value of "r" matches none of its names and arrives here
    // as BadValue.
    if (bad->flag == &flag::TIME && bad->value == "r")
      return "To sort oldest files last, try \"--sort oldest\", or just \"-sold\"";
  }
  return std::nullopt;
}

OptionError glob_error_to_option_error(const text::GlobError& error) {
  return OptionError{BadGlob{error.text()}};
}

}  // namespace kiv::options

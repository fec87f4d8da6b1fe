// Process start of pelto.
int main() {
  return 0;
}

#include <cstdio>

int main() {
  std::puts("Mendrel v1.0");
  return 0;
}

#include <cstdio>

int main() {
  std::puts("ORDERKIT");
  return 0;
}

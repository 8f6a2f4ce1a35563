/* The smallest guest program: sums a table and leaves the result in RAM and in v0. */
static const int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
int result;

int main(void) {
  int sum = 0;
  for (int i = 0; i < 8; i++) sum += table[i] * (i + 1);
  result = sum;
  return sum;
}

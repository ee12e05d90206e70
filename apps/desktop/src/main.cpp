/*
 * Hands the whole process over to run_app and exits with 0 once that returns.
 */
#include "run_app.hpp"

int main() {
  corvane::run_app();
  return 0;
}

#include "app/run.hpp"

int main() {
    return run_corvadel();
}

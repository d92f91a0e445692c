#include "app/run.hpp"

int main() {
    static corvadel::run_state state;
    return corvadel::run_corvadel(state);
}

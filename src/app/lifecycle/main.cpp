#include "app/lifecycle/run_app.h"

int main(int argc, char** argv) { return qn::app::run_app(std::span<char*>(argv, static_cast<std::size_t>(argc))); }

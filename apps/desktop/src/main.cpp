// The Tessaron executable. The shipped program reads no argument; the
// automation test build accepts "--automation" for WebDriver.

#include <cstring>

#include "apps/desktop/src/startup/run_application.hpp"

#ifdef TESSARON_AUTOMATION_BUILD
int main(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    app::application_main(automation);
}
#else
int main() { app::application_main(); }
#endif

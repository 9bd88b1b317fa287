// Showing the errors that end the demo.
#include "app/FatalErrors.h"

#include "platform/MessageBox.h"

#include <new>
#include <string>

// Passes on the run's status, or shows a thrown text or failed allocation and returns 1; text
// holds a copy because the caught string is gone after its handler.
int runShowingFatalErrors(const std::function<int()>& run)
{
    const char* shown = nullptr;
    std::string text;
    try {
        return run();
    } catch (const char* thrown) {
        shown = thrown;
    } catch (const std::string& thrown) {
        text = thrown;
        shown = text.c_str();
    } catch (const std::bad_alloc&) {
        shown = outOfMemoryText;
    }
    MessageBoxA(nullptr, shown, "Error!", MB_SYSTEMMODAL | MB_ICONERROR);
    return 1;
}

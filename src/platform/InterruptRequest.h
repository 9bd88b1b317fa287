// Ctrl+C and termination requests (SIGINT, SIGTERM) noted rather than ending the
// process at once, for as long as an object of this class lives: a long run that
// writes files (a capture) checks it and stops cleanly.
#pragma once

class InterruptRequest {
public:
    // Installs the handlers; the previous ones come back with the destructor.
    InterruptRequest();
    ~InterruptRequest();
    InterruptRequest(const InterruptRequest&) = delete;
    InterruptRequest& operator=(const InterruptRequest&) = delete;

    bool requested() const;
    // The signal that asked, 0 before one did.
    int signal() const;
};

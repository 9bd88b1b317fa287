// Signals that would end the process (Ctrl+C, termination, a closed terminal, a broken
// pipe, timers and limits) noted rather than ending it at once, for as long as an
// object of this class lives: a long run that writes files (a capture) checks it and
// stops cleanly. A signal ignored when the object is made (nohup) stays ignored.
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
    // The status a shell reports for a program that signal ended: 128 + its number.
    int exitStatus() const;
};

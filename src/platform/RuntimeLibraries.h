// Libraries a feature opens when it is first used rather than when the program
// starts, so that the program runs on machines without them until the feature is
// asked for (video capture and FFmpeg, MP3 music).
#pragma once

#include <string>
#include <vector>

// A set of shared libraries opened by their sonames, and the calls looked up in them.
//
// A feature declares the calls it makes in a table whose fields are typed from the
// library's own header, one X-macro listing the names:
//
//     #define MY_CALLS(X) X(gtk_init_check) X(gtk_dialog_run)
//     struct MyCalls {
//         MOONQUARRY_DECLARE_CALLS(MY_CALLS)
//     };
//     RuntimeLibraries libraries({ "libgtk-3.so.0" });
//     MyCalls calls;
//     MOONQUARRY_BIND_CALLS(MY_CALLS, libraries, calls);
//     if (!libraries.complete()) // missing() and missingCalls() say what is absent
//
// The program never links the library itself; only its headers are used.
class RuntimeLibraries {
public:
    // Opens each library of the list; those that cannot be opened are noted in missing().
    explicit RuntimeLibraries(std::vector<std::string> sonames);
    ~RuntimeLibraries();
    RuntimeLibraries(const RuntimeLibraries&) = delete;
    RuntimeLibraries& operator=(const RuntimeLibraries&) = delete;

    // Looks a call up in the opened libraries, in the order given; nullptr when no
    // library has it.
    void* find(const char* name) const;
    // Sets `call` to the named call, or to nullptr noting its name in missingCalls().
    template <class Function> void bind(Function*& call, const char* name)
    {
        call = reinterpret_cast<Function*>(find(name));
        if (!call)
            missingCalls_.emplace_back(name);
    }

    const std::vector<std::string>& names() const { return sonames_; }
    const std::vector<std::string>& missing() const { return missing_; }
    const std::vector<std::string>& missingCalls() const { return missingCalls_; }
    // Every library opened and every call bound so far found.
    bool complete() const { return missing_.empty() && missingCalls_.empty(); }

    // "a", "a and b", "a, b and c".
    static std::string listed(const std::vector<std::string>& names);

private:
    std::vector<std::string> sonames_;
    std::vector<void*> handles_;
    std::vector<std::string> missing_;
    std::vector<std::string> missingCalls_;
};

#define MOONQUARRY_DECLARE_CALL(name) decltype(&::name) name = nullptr;
#define MOONQUARRY_DECLARE_CALLS(list) list(MOONQUARRY_DECLARE_CALL)
#define MOONQUARRY_BIND_CALL(name) moonquarryBindLibraries_.bind(moonquarryBindCalls_.name, #name);
#define MOONQUARRY_BIND_CALLS(list, libraries, calls)                                                        \
    do {                                                                                                     \
        RuntimeLibraries& moonquarryBindLibraries_ = (libraries);                                            \
        auto& moonquarryBindCalls_ = (calls);                                                                \
        list(MOONQUARRY_BIND_CALL)                                                                           \
    } while (false)

// A shared module carried inside the program as bytes and loaded from memory, so
// that the program copied on its own still has it.
#pragma once

#include "platform/Win32Types.h"

#include <span>
#include <string>

class EmbeddedModule {
public:
    // `name` is the module's file name, for messages; `bytes` stay valid for the
    // object's lifetime (empty: this program carries no such module).
    EmbeddedModule(std::string name, std::span<const unsigned char> bytes);
    EmbeddedModule(const EmbeddedModule&) = delete;
    EmbeddedModule& operator=(const EmbeddedModule&) = delete;

    const std::string& name() const { return name_; }

    // Loads the module on the first call and returns the same handle after. It stays
    // loaded until the program ends (FreeLibrary does not unload it). nullptr when it
    // cannot be loaded, with the reason, naming the module, in `why`.
    HMODULE load(std::string& why);

private:
    std::string name_;
    std::span<const unsigned char> bytes_;
    HMODULE module_ = nullptr;
};

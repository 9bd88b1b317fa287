// Builds script file bytes for the tests: records of typed arguments.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Collects one record body at a time in body_ and moves it to file_, behind a four-byte
// little-endian length, when the next record starts or bytes() is called. The argument methods add
// a tag byte and its value to the open body and return the builder, so calls chain. Arguments must
// follow record() or body(), and currentBody() has to be read before bytes(), which empties it.
class ScriptBytes {
public:
    // Starts a record of `type` at `time`; arguments follow until the next record.
    ScriptBytes& record(int type, std::int32_t time)
    {
        finish();
        body_.push_back(static_cast<std::uint8_t>(type));
        put32(body_, static_cast<std::uint32_t>(time));
        open_ = true;
        return *this;
    }
    ScriptBytes& integer(std::int32_t value)
    {
        body_.push_back(255);
        put32(body_, static_cast<std::uint32_t>(value));
        return *this;
    }
    ScriptBytes& real(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        body_.push_back(254);
        put32(body_, bits);
        return *this;
    }
    ScriptBytes& text(const std::string& value)
    {
        // The length byte is also the tag, so a text may hold at most 253 bytes: 254 announces a
        // float and 255 an integer.
        body_.push_back(static_cast<std::uint8_t>(value.size()));
        body_.insert(body_.end(), value.begin(), value.end());
        return *this;
    }
    ScriptBytes& raw(std::vector<std::uint8_t> bytes)
    {
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A record with exactly these body bytes.
    ScriptBytes& body(std::vector<std::uint8_t> bytes)
    {
        finish();
        body_ = std::move(bytes);
        open_ = true;
        return *this;
    }
    std::vector<std::uint8_t> bytes()
    {
        finish();
        return file_;
    }
    // The current record's body (for parseRecord).
    const std::vector<std::uint8_t>& currentBody() const { return body_; }

private:
    static void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void finish()
    {
        // The flag decides, not an empty body_, so body({}) still writes a record of length 0.
        if (!open_)
            return;
        put32(file_, static_cast<std::uint32_t>(body_.size()));
        file_.insert(file_.end(), body_.begin(), body_.end());
        body_.clear();
        open_ = false;
    }

    std::vector<std::uint8_t> file_;
    std::vector<std::uint8_t> body_;
    bool open_ = false;
};

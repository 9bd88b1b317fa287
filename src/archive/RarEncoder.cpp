// RAR version-29 LZ compression. Bit stream, code tables and symbol alphabet follow
// the format: a 299-symbol main code (literals, end-of-block, repeat distances, short
// distances, match lengths), a 60-symbol distance code, a 17-symbol code for the low
// four bits of far distances and a 28-symbol code for repeat-match lengths; each block
// starts with the four code-length tables, themselves Huffman coded with a 20-symbol
// code. Bits are written most significant first.
#include "archive/RarEncoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <queue>
#include <sys/mman.h>

namespace {

constexpr int mainSymbols = 299;
constexpr int offsetSymbols = 60;
constexpr int lowOffsetSymbols = 17;
constexpr int lengthSymbols = 28;
constexpr int tableSize = mainSymbols + offsetSymbols + lowOffsetSymbols + lengthSymbols;
constexpr int precodeSymbols = 20;
constexpr int maxCodeLength = 15;

constexpr int endOfBlock = 256;
constexpr int firstRepeat = 259;
constexpr int firstShort = 263;
constexpr int firstMatch = 271;

constexpr std::uint8_t lengthBases[lengthSymbols] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48,
    56, 64, 80, 96, 112, 128, 160, 192, 224 };
constexpr std::uint8_t lengthBits[lengthSymbols] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4,
    4, 5, 5, 5, 5 };
constexpr std::uint8_t offsetBits[offsetSymbols] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10,
    10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 18, 18, 18, 18, 18,
    18, 18, 18, 18, 18, 18, 18 };
constexpr std::uint8_t shortBases[8] = { 0, 4, 8, 16, 32, 64, 128, 192 };
constexpr std::uint8_t shortBits[8] = { 2, 2, 3, 4, 5, 6, 6, 6 };

constexpr std::array<std::uint32_t, offsetSymbols> makeOffsetBases()
{
    std::array<std::uint32_t, offsetSymbols> bases {};
    for (int i = 1; i < offsetSymbols; ++i)
        bases[i] = bases[i - 1] + (1u << offsetBits[i - 1]);
    return bases;
}
constexpr auto offsetBases = makeOffsetBases();
static_assert(offsetBases[59] == 3932160 && offsetBases[48] == 1048576);

constexpr std::array<std::uint8_t, 256> makeLengthSlots()
{
    std::array<std::uint8_t, 256> slots {};
    for (int v = 0, s = 0; v < 256; ++v) {
        while (s + 1 < lengthSymbols && lengthBases[s + 1] <= v)
            ++s;
        slots[v] = std::uint8_t(s);
    }
    return slots;
}
constexpr auto lengthSlots = makeLengthSlots();

int offsetSlot(std::uint32_t v)
{
    return int(std::upper_bound(offsetBases.begin(), offsetBases.end(), v) - offsetBases.begin()) - 1;
}

int shortSlot(std::uint32_t v)
{
    int s = 7;
    while (shortBases[s] > v)
        --s;
    return s;
}

// Distances from this far need a longer match to be coded at all.
int minMatchLength(std::uint32_t distance) { return 3 + (distance >= 0x2000) + (distance >= 0x40000); }

constexpr std::uint32_t maxDistance = RarEncoder::windowSize - 512;
constexpr int maxMatch = 257;

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) { }
    void put(std::uint32_t value, int bits)
    {
        if (!bits)
            return;
        acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
        count_ += bits;
        while (count_ >= 8) {
            count_ -= 8;
            out_.push_back(std::uint8_t(acc_ >> count_));
        }
    }
    void align()
    {
        if (count_)
            put(0, 8 - count_);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0;
    int count_ = 0;
};

// Huffman code lengths of at most maxCodeLength bits. Every code gets at least two
// symbols, so that no table degenerates to a single zero-length code.
void buildLengths(const std::uint32_t* freq, int n, std::uint8_t* lengths)
{
    std::vector<std::uint32_t> f(freq, freq + n);
    int used = int(std::count_if(f.begin(), f.end(), [](std::uint32_t x) { return x > 0; }));
    for (int i = 0; i < n && used < 2; ++i)
        if (!f[i]) {
            f[i] = 1;
            ++used;
        }
    std::vector<int> parent(2 * n);
    for (;;) {
        using Node = std::pair<std::uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
        for (int i = 0; i < n; ++i)
            if (f[i])
                heap.push({ f[i], i });
        int next = n;
        while (heap.size() > 1) {
            const Node a = heap.top();
            heap.pop();
            const Node b = heap.top();
            heap.pop();
            parent[a.second] = parent[b.second] = next;
            heap.push({ a.first + b.first, next++ });
        }
        const int root = next - 1;
        int longest = 0;
        std::vector<int> depth(next, 0);
        for (int node = root - 1; node >= 0; --node)
            if (node >= n || f[node])
                depth[node] = depth[parent[node]] + 1;
        for (int i = 0; i < n; ++i) {
            lengths[i] = f[i] ? std::uint8_t(depth[i]) : 0;
            longest = std::max(longest, int(lengths[i]));
        }
        if (longest <= maxCodeLength)
            return;
        for (auto& x : f)
            if (x)
                x = (x + 1) / 2;
    }
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
void buildCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes)
{
    int count[maxCodeLength + 1] = {};
    for (int i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    std::uint32_t next[maxCodeLength + 1] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= maxCodeLength; ++bits) {
        code = (code + std::uint32_t(count[bits - 1])) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < n; ++i)
        codes[i] = lengths[i] ? std::uint16_t(next[lengths[i]]++) : 0;
}

struct Code {
    std::uint8_t lengths[mainSymbols] = {};
    std::uint16_t codes[mainSymbols] = {};
    void put(BitWriter& w, int symbol) const { w.put(codes[symbol], lengths[symbol]); }
};

struct Token {
    enum Kind : std::uint8_t { literal, repeat, shortMatch, match };
    Kind kind;
    std::uint8_t value; // the literal byte, or the repeat index
    std::uint16_t length;
    std::uint32_t distance;
};

} // namespace

struct RarEncoder::State {
    Settings settings;
    // The bytes a match may reach: history[0] is the byte at position base. Positions
    // count on across files, so that the tables need no clearing between them:
    // anything below base is out of reach.
    std::vector<std::uint8_t> history;
    std::size_t base = 0;
    // About one head per position of the input (at most the window), so that chains
    // hold real four-byte matches rather than collisions even when the data repeats
    // nothing; no larger, since every head touched costs a page.
    int hashBits;
    static constexpr int hash3Bits = 16;
    // Zeroed tables straight from the kernel, in huge pages where it has them: a
    // small input touches few pages, and each page fault is costly.
    struct Unmap {
        std::size_t bytes = 0;
        void operator()(std::uint32_t* p) const { munmap(p, bytes); }
    };
    using Table = std::unique_ptr<std::uint32_t[], Unmap>;
    static Table zeroedTable(std::size_t entries)
    {
        const std::size_t bytes = entries * sizeof(std::uint32_t);
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);
        return Table(static_cast<std::uint32_t*>(p), Unmap { bytes });
    }
    // Chains link positions of equal 4-byte hashes; three-byte matches are only
    // looked for at the latest position with the same three bytes, which head3 keeps
    // beside the position so that a collision costs no visit to the history. Tables
    // are indexed by hash, the chain by position modulo the window.
    Table head;
    std::vector<std::uint64_t> head3;
    Table chain;
    std::size_t inserted = 0;
    std::uint32_t reps[4] = {};
    int knownReps = 0;


    static int hashBitsFor(std::size_t expectedInput)
    {
        int bits = 16;
        while (bits < 22 && (std::size_t(1) << bits) < expectedInput)
            ++bits;
        return bits;
    }

    explicit State(std::size_t expectedInput)
        : hashBits(hashBitsFor(expectedInput))
        , head(zeroedTable(std::size_t(1) << hashBits))
        , head3(std::size_t(1) << hash3Bits, 0)
        , chain(zeroedTable(RarEncoder::windowSize))
    {
    }

    void reset()
    {
        base += history.size();
        history.clear();
        inserted = base;
        knownReps = 0;
    }

    const std::uint8_t* byteAt(std::size_t p) const { return history.data() + (p - base); }

    std::uint32_t hashAt(std::size_t p) const
    {
        std::uint32_t v;
        std::memcpy(&v, byteAt(p), 4);
        return (v * 2654435761u) >> (32 - hashBits);
    }

    std::uint32_t threeBytesAt(std::size_t p) const
    {
        const std::uint8_t* b = byteAt(p);
        return std::uint32_t(b[0]) << 16 | std::uint32_t(b[1]) << 8 | b[2];
    }

    static std::uint32_t hash3Of(std::uint32_t v) { return (v * 2654435761u) >> (32 - hash3Bits); }

    // Positions need four bytes of data to be hashed.
    void insertUpTo(std::size_t end)
    {
        end = std::min(end, history.size() >= 3 ? base + history.size() - 3 : base);
        for (; inserted < end; ++inserted) {
            const std::uint32_t h = hashAt(inserted);
            chain[inserted & (RarEncoder::windowSize - 1)] = head[h];
            head[h] = std::uint32_t(inserted + 1);
            const std::uint32_t v3 = threeBytesAt(inserted);
            head3[hash3Of(v3)] = std::uint64_t(v3) << 32 | std::uint32_t(inserted + 1);
        }
    }

    int matchLength(std::size_t from, std::size_t at, int limit) const
    {
        const std::uint8_t* a = byteAt(from);
        const std::uint8_t* b = byteAt(at);
        int n = 0;
        while (n + 8 <= limit) {
            std::uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y)
                return n + (__builtin_ctzll(x ^ y) >> 3);
            n += 8;
        }
        while (n < limit && a[n] == b[n])
            ++n;
        return n;
    }

    // Approximate bit costs, enough to rank the candidates at one position.
    static int extraLengthBits(int v) { return lengthBits[lengthSlots[std::min(v, 255)]]; }

    struct Choice {
        Token token { Token::literal, 0, 1, 0 };
        int gain = 0;
    };

    Choice choose(std::size_t p, std::size_t end, int maxChain)
    {
        Choice best;
        const int limit = int(std::min<std::size_t>(maxMatch, end - p));
        if (limit < 2)
            return best;
        auto consider = [&](Token t, int cost) {
            const int gain = t.length * 8 - cost;
            if (gain > best.gain) {
                best.token = t;
                best.gain = gain;
            }
        };
        for (int i = 0; i < knownReps; ++i) {
            const std::uint32_t d = reps[i];
            if (d == 0 || d > p - base || d > maxDistance)
                continue;
            const int len = matchLength(p - d, p, limit);
            if (len >= 2)
                consider({ Token::repeat, std::uint8_t(i), std::uint16_t(len), d }, 7 + i + extraLengthBits(len - 2));
        }
        if (limit >= 3) {
            insertUpTo(p);
            int bestLength = 2;
            const std::uint32_t v3 = threeBytesAt(p);
            const std::uint64_t entry3 = head3[hash3Of(v3)];
            if (const std::uint32_t c3 = std::uint32_t(entry3); c3 > base && std::uint32_t(entry3 >> 32) == v3) {
                const std::size_t d = p - (c3 - 1);
                const int len = matchLength(c3 - 1, p, limit);
                if (d <= maxDistance && len >= minMatchLength(std::uint32_t(d))) {
                    bestLength = len;
                    consider({ Token::match, 0, std::uint16_t(len), std::uint32_t(d) },
                        10 + offsetBits[offsetSlot(std::uint32_t(d - 1))] + extraLengthBits(len - minMatchLength(std::uint32_t(d))));
                } else if (len >= 2 && d <= 256) {
                    // Two-byte matches only pay at short distances.
                    consider({ Token::shortMatch, 0, 2, std::uint32_t(d) }, 9 + shortBits[shortSlot(std::uint32_t(d - 1))]);
                }
            }
            std::uint32_t candidate = limit >= 4 ? head[hashAt(p)] : 0;
            int chainLeft = maxChain;
            while (candidate && chainLeft-- > 0 && bestLength < limit) {
                const std::size_t c = candidate - 1;
                const std::size_t d = p - c;
                if (c < base || d > maxDistance)
                    break;
                if (*byteAt(c + bestLength) == *byteAt(p + bestLength)) {
                    const int len = matchLength(c, p, limit);
                    if (len > bestLength && len >= minMatchLength(std::uint32_t(d))) {
                        bestLength = len;
                        const int slot = offsetSlot(std::uint32_t(d - 1));
                        const int adjusted = len - minMatchLength(std::uint32_t(d));
                        consider({ Token::match, 0, std::uint16_t(len), std::uint32_t(d) },
                            10 + offsetBits[slot] + extraLengthBits(adjusted));
                        if (len >= settings.niceLength)
                            break;
                    }
                }
                candidate = chain[c & (RarEncoder::windowSize - 1)];
            }
        }
        return best;
    }

    void pushDistance(std::uint32_t d)
    {
        reps[3] = reps[2];
        reps[2] = reps[1];
        reps[1] = reps[0];
        reps[0] = d;
        knownReps = std::min(knownReps + 1, 4);
    }

    void apply(const Token& t)
    {
        if (t.kind == Token::repeat) {
            for (int i = t.value; i > 0; --i)
                reps[i] = reps[i - 1];
            reps[0] = t.distance;
        } else if (t.kind != Token::literal) {
            pushDistance(t.distance);
        }
    }
};

namespace {

struct Tables {
    Code main, offset, lowOffset, length;
};

// Calls sink(code, symbol) for every coded symbol and bits(value, count) for every
// raw field of the token, in stream order.
template <typename Symbol, typename Bits> void walkToken(const Token& t, Symbol symbol, Bits bits)
{
    switch (t.kind) {
    case Token::literal:
        symbol(0, t.value);
        break;
    case Token::repeat: {
        symbol(0, firstRepeat + t.value);
        const int v = t.length - 2;
        const int slot = lengthSlots[v];
        symbol(3, slot);
        bits(std::uint32_t(v - lengthBases[slot]), lengthBits[slot]);
        break;
    }
    case Token::shortMatch: {
        const std::uint32_t v = t.distance - 1;
        const int slot = shortSlot(v);
        symbol(0, firstShort + slot);
        bits(v - shortBases[slot], shortBits[slot]);
        break;
    }
    case Token::match: {
        const int v = t.length - minMatchLength(t.distance);
        const int slot = lengthSlots[v];
        symbol(0, firstMatch + slot);
        bits(std::uint32_t(v - lengthBases[slot]), lengthBits[slot]);
        const std::uint32_t d = t.distance - 1;
        const int os = offsetSlot(d);
        symbol(1, os);
        const std::uint32_t extra = d - offsetBases[os];
        if (os > 9) {
            if (offsetBits[os] > 4)
                bits(extra >> 4, offsetBits[os] - 4);
            symbol(2, int(extra & 15));
        } else {
            bits(extra, offsetBits[os]);
        }
        break;
    }
    }
}

void writeTables(BitWriter& w, const std::uint8_t* lengths)
{
    struct Run {
        std::uint8_t symbol, extraBits;
        std::uint8_t extra;
    };
    std::vector<Run> runs;
    for (int i = 0; i < tableSize;) {
        const std::uint8_t v = lengths[i];
        int run = 1;
        while (i + run < tableSize && lengths[i + run] == v && run < 138)
            ++run;
        if (v == 0 && run >= 3) {
            if (run >= 11)
                runs.push_back({ 19, 7, std::uint8_t(run - 11) });
            else
                runs.push_back({ 18, 3, std::uint8_t(run - 3) });
            i += run;
            continue;
        }
        runs.push_back({ v, 0, 0 });
        ++i;
        --run;
        if (v != 0 && run >= 3) {
            run = std::min(run, 138);
            if (run >= 11)
                runs.push_back({ 17, 7, std::uint8_t(run - 11) });
            else
                runs.push_back({ 16, 3, std::uint8_t(run - 3) });
            i += run;
        }
    }
    std::uint32_t freq[precodeSymbols] = {};
    for (const Run& r : runs)
        ++freq[r.symbol];
    Code pre;
    buildLengths(freq, precodeSymbols, pre.lengths);
    buildCodes(pre.lengths, precodeSymbols, pre.codes);

    w.align();
    w.put(0, 1); // an LZ block, not PPMd
    w.put(0, 1); // the previous tables are not deltas' base
    for (int i = 0; i < precodeSymbols; ++i) {
        w.put(pre.lengths[i], 4);
        if (pre.lengths[i] == 15)
            w.put(0, 4); // 15 followed by a zero count of 0 is a length of 15
    }
    for (const Run& r : runs) {
        pre.put(w, r.symbol);
        w.put(r.extra, r.extraBits);
    }
}

void writeBlock(BitWriter& w, const std::vector<Token>& tokens, bool lastOfFile)
{
    std::uint32_t freq[4][mainSymbols] = {};
    for (const Token& t : tokens)
        walkToken(t, [&](int table, int symbol) { ++freq[table][symbol]; }, [](std::uint32_t, int) {});
    ++freq[0][endOfBlock];

    Tables tables;
    Code* codes[4] = { &tables.main, &tables.offset, &tables.lowOffset, &tables.length };
    const int sizes[4] = { mainSymbols, offsetSymbols, lowOffsetSymbols, lengthSymbols };
    std::uint8_t all[tableSize];
    int at = 0;
    for (int k = 0; k < 4; ++k) {
        buildLengths(freq[k], sizes[k], codes[k]->lengths);
        buildCodes(codes[k]->lengths, sizes[k], codes[k]->codes);
        std::copy_n(codes[k]->lengths, sizes[k], all + at);
        at += sizes[k];
    }
    writeTables(w, all);
    for (const Token& t : tokens)
        walkToken(t, [&](int table, int symbol) { codes[table]->put(w, symbol); },
            [&](std::uint32_t value, int count) { w.put(value, count); });
    tables.main.put(w, endOfBlock);
    if (lastOfFile) {
        w.put(0, 1); // end of file...
        w.put(1, 1); // ...and the next file of a solid run starts with new tables
        w.align();
    } else {
        w.put(1, 1); // new tables follow
    }
}

} // namespace

RarEncoder::RarEncoder() : RarEncoder(Settings {}) { }

RarEncoder::RarEncoder(Settings settings) : settings_(settings) { }

RarEncoder::~RarEncoder() = default;

std::vector<std::uint8_t> RarEncoder::compress(const std::uint8_t* data, std::size_t size, bool solid)
{
    if (!state_) {
        state_ = std::make_unique<State>(std::max(settings_.expectedInput, size));
        state_->settings = settings_;
    }
    State& s = *state_;
    if (!solid)
        s.reset();
    else if (s.history.size() > 2 * RarEncoder::windowSize) {
        // Only the last window's worth of a long solid run stays reachable.
        const std::size_t drop = s.history.size() - RarEncoder::windowSize;
        s.history.erase(s.history.begin(), s.history.begin() + std::ptrdiff_t(drop));
        s.base += drop;
    }
    // The repeat distances of a solid run carry over in the decompressor too; they
    // are only used again once four new distances have been sent.
    s.knownReps = 0;
    const std::size_t start = s.base + s.history.size();
    s.history.insert(s.history.end(), data, data + size);
    const std::size_t end = start + size;

    std::vector<std::uint8_t> out;
    BitWriter w(out);
    std::vector<Token> tokens;
    constexpr std::size_t tokensPerBlock = 1 << 16;
    tokens.reserve(tokensPerBlock);

    const int fullChain = s.settings.maxChain;
    std::size_t p = start;
    State::Choice current = s.choose(p, end, fullChain);
    while (p < end) {
        if (tokens.size() >= tokensPerBlock) {
            writeBlock(w, tokens, false);
            tokens.clear();
        }
        if (current.gain <= 0) {
            tokens.push_back({ Token::literal, *s.byteAt(p), 1, 0 });
            ++p;
            current = s.choose(p, end, fullChain);
            continue;
        }
        // A long enough match is taken at once; a good one gets a shorter second look.
        if (current.token.length < s.settings.lazyLength && p + 1 < end) {
            const int chain = current.token.length >= s.settings.goodLength ? fullChain / 4 : fullChain;
            State::Choice next = s.choose(p + 1, end, chain);
            if (next.gain > current.gain + 2) {
                tokens.push_back({ Token::literal, *s.byteAt(p), 1, 0 });
                ++p;
                current = next;
                continue;
            }
        }
        tokens.push_back(current.token);
        s.apply(current.token);
        p += current.token.length;
        current = s.choose(p, end, fullChain);
    }
    writeBlock(w, tokens, true);
    return out;
}

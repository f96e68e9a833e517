#include "core/resolve/CountryDatabase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

#include "core/app/CQuorException.h"
#include "core/lang/Translator.h"

namespace {

// Sequential reads from a file through a buffer of its own; every read is all or nothing.
class ByteReader {
public:
    explicit ByteReader(const std::string& path) : in_(path, std::ios::binary) {
        if (in_.is_open() && in_.seekg(0, std::ios::end)) {
            const std::streamoff end = in_.tellg();
            size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
        in_.clear();
        in_.seekg(0);
    }

    bool IsOpen() const { return in_.is_open(); }
    // The file's size in bytes, 0 when unknown.
    uint64_t Size() const { return size_; }

    bool Read(void* out, size_t n) {
        auto* dst = static_cast<char*>(out);
        while (n > 0) {
            if (pos_ == end_ && !Fill()) {
                return false;
            }
            const size_t take = std::min(n, end_ - pos_);
            std::memcpy(dst, buffer_.data() + pos_, take);
            pos_ += take;
            dst += take;
            n -= take;
        }
        return true;
    }

    bool Skip(size_t n) {
        char scratch[64];
        while (n > 0) {
            const size_t take = std::min(n, sizeof scratch);
            if (!Read(scratch, take)) {
                return false;
            }
            n -= take;
        }
        return true;
    }

    template <typename T>
    bool ReadLittle(T& value) {
        uint8_t raw[sizeof(T)];
        if (!Read(raw, sizeof raw)) {
            return false;
        }
        std::make_unsigned_t<T> v = 0;
        for (size_t i = sizeof raw; i-- > 0;) {
            v = static_cast<decltype(v)>((v << 8) | raw[i]);
        }
        value = static_cast<T>(v);
        return true;
    }

private:
    bool Fill() {
        in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        pos_ = 0;
        end_ = static_cast<size_t>(in_.gcount());
        return end_ > 0;
    }

    std::ifstream in_;
    std::array<char, 1 << 16> buffer_{};
    size_t pos_ = 0;
    size_t end_ = 0;
    uint64_t size_ = 0;
};

// Room for what a file of `bytes` bytes can add, so that loading does not keep copying
// a growing table; capped, since a size is no promise of content.
size_t Expected(uint64_t bytes, uint64_t bytesPerItem, uint64_t itemsPerRecord) {
    constexpr uint64_t kCap = uint64_t{1} << 24;
    return static_cast<size_t>(std::min(kCap, bytes / bytesPerItem * itemsPerRecord));
}

// The first bit after a prefix of length k (k < 32), which picks a child.
constexpr uint32_t Bit(int k) {
    return uint32_t{0x80000000u} >> k;
}

constexpr uint32_t Mask(int length) {
    return length == 0 ? 0 : ~uint32_t{0} << (32 - length);
}

// Number of leading bits that two values share.
int CommonBits(uint32_t a, uint32_t b) {
    const uint32_t x = a ^ b;
    return x == 0 ? 32 : std::countl_zero(x);
}

uint16_t PackCode(const char code[2]) {
    return static_cast<uint16_t>(static_cast<uint8_t>(code[0]) |
                                 (static_cast<uint8_t>(code[1]) << 8));
}

std::string UnpackCode(uint16_t code) {
    std::string out;
    for (int i = 0; i < 2; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c == '\0') {
            break;
        }
        out += c;
    }
    return out;
}

}  // namespace

CountryDatabase::CountryDatabase() : nodes_(1) {}

CountryDatabase& CountryDatabase::Instance() {
    static CountryDatabase instance;
    return instance;
}

// ---------------------------------------------------------------- Countries.dat

void CountryDatabase::LoadCountryCodes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        throw CQuorException(Text(101), false);
    }
    // Lines are taken 1023 characters at a time; a longer line yields several pieces,
    // each handled as a line of its own.
    constexpr size_t kPiece = 1023;
    std::string piece;
    char c = 0;
    bool more = true;
    while (more) {
        piece.clear();
        while (piece.size() < kPiece && (more = static_cast<bool>(in.get(c)))) {
            piece += c;
            if (c == '\n') {
                break;
            }
        }
        if (piece.empty()) {
            continue;
        }
        const size_t tab = piece.find('\t');
        std::string code = piece.substr(0, tab);
        if (code.empty()) {
            continue;
        }
        std::string name;
        if (tab != std::string::npos) {
            const size_t start = piece.find_first_not_of('\t', tab);
            if (start != std::string::npos) {
                const size_t stop = piece.find_first_of("\t\r\n", start);
                name = piece.substr(start, stop == std::string::npos ? stop : stop - start);
            }
        }
        names_[std::move(code)] = std::move(name);
    }
}

const std::string* CountryDatabase::CountryName(std::string_view code) const {
    const auto it = names_.find(code);
    return it == names_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- IPv4

void CountryDatabase::LoadIpv4Ranges(const std::string& path) {
    buckets_.clear();
    nodes_.assign(1, Node{});
    bucketWidth_ = 0;
    ipv4Loaded_ = false;
    ipv4Ranges_ = ipv4ExtraCopies_ = ipv4Insertions_ = 0;

    ByteReader in(path);
    if (!in.IsOpen()) {
        return;
    }
    uint8_t format = 0;
    int8_t width = 16;
    if (in.Read(&format, 1)) {
        in.ReadLittle(width);
    }
    if (width < 0 || width > 16) {
        return;
    }
    bucketWidth_ = width;
    buckets_.assign(size_t{1} << width, 0);
    // About two nodes per 5-byte range: the range's own and a fork.
    nodes_.reserve(Expected(in.Size(), 5, 2));

    char code[2];
    int32_t count = 0;
    while (in.Read(code, 2) && in.ReadLittle(count)) {
        for (int32_t k = 0; k < count; ++k) {
            uint32_t network = 0;
            int8_t length = 0;
            if (!in.ReadLittle(network) || !in.ReadLittle(length)) {
                break;
            }
            if (length >= 0 && length <= 32) {
                InsertIpv4(code, network, length);
            }
        }
    }
    CompactIpv4();
    ipv4Loaded_ = true;
}

void CountryDatabase::InsertIpv4(const char code[2], uint32_t network, int length) {
    const int width = bucketWidth_;
    network &= Mask(length);
    const uint64_t spanned = length < width ? uint64_t{1} << (width - length) : 1;
    if (ipv4ExtraCopies_ + spanned - 1 > kMaxBucketCopies) {
        return;
    }
    const uint32_t first = width == 0 ? 0 : network >> (32 - width);
    const int keyLength = std::max(width, length);
    for (uint64_t i = 0; i < spanned; ++i) {
        // spanned > 1 only when width > length >= 0, so the shift is below 32.
        const uint32_t key = network + (i == 0 ? 0 : static_cast<uint32_t>(i << (32 - width)));
        Node& node = nodes_[InsertIntoBucket(first + static_cast<uint32_t>(i), key, keyLength)];
        // Copies of a wide range share a node with narrower ranges; the narrower keeps it.
        if (node.code[0] == '\0' || length >= node.origin) {
            node.code[0] = code[0];
            node.code[1] = code[0] == '\0' ? '\0' : code[1];
            node.origin = static_cast<uint8_t>(length);
        }
        ++ipv4Insertions_;
    }
    ipv4ExtraCopies_ += spanned - 1;
    ++ipv4Ranges_;
}

uint32_t CountryDatabase::NewNode(uint32_t network, int length) {
    Node node;
    node.network = network & Mask(length);
    node.length = static_cast<uint8_t>(length);
    nodes_.push_back(node);
    return static_cast<uint32_t>(nodes_.size() - 1);
}

// Inserts the prefix key/length into one bucket's tree and returns the node that
// stands for it. Every child lies inside its parent, on the side picked by the bit
// after the parent's prefix. Nodes are addressed by index: NewNode may move them.
uint32_t CountryDatabase::InsertIntoBucket(uint32_t bucket, uint32_t key, int length) {
    if (buckets_[bucket] == 0) {
        const uint32_t node = NewNode(key, length);
        buckets_[bucket] = node;
        return node;
    }
    uint32_t n = buckets_[bucket];
    for (;;) {
        const int nLength = nodes_[n].length;
        const int shared = std::min({nLength, length, CommonBits(key, nodes_[n].network)});
        if (length == shared && length < nLength) {
            // The new prefix contains n: n moves down, its place takes the new prefix.
            const uint32_t m = NewNode(0, 0);
            nodes_[m] = nodes_[n];
            Node& top = nodes_[n];
            const bool right = (nodes_[m].network & Bit(length)) != 0;
            top.left = right ? 0 : m;
            top.right = right ? m : 0;
            top.network = key & Mask(length);
            top.length = static_cast<uint8_t>(length);
            top.origin = 0;
            std::memset(top.code, 0, sizeof top.code);
            return n;
        }
        if (shared != nLength) {
            // The prefixes part after `shared` bits: n becomes their common parent,
            // which carries no code of its own.
            const uint32_t m = NewNode(0, 0);
            nodes_[m] = nodes_[n];
            const uint32_t q = NewNode(key, length);
            Node& fork = nodes_[n];
            const bool right = (nodes_[m].network & Bit(shared)) != 0;
            fork.left = right ? q : m;
            fork.right = right ? m : q;
            fork.length = static_cast<uint8_t>(shared);
            fork.network &= Mask(shared);
            fork.origin = 0;
            std::memset(fork.code, 0, sizeof fork.code);
            return q;
        }
        if (length == nLength) {
            return n;
        }
        // n contains the new prefix: go down on the side of the new key.
        const bool right = (key & Bit(nLength)) != 0;
        uint32_t child = right ? nodes_[n].right : nodes_[n].left;
        if (child == 0) {
            child = NewNode(key, length);
            (right ? nodes_[n].right : nodes_[n].left) = child;
            return child;
        }
        n = child;
    }
}

// Lays every bucket's tree out contiguously, parents before children, so that a lookup
// touches a few neighbouring cache lines instead of nodes scattered over the whole load.
void CountryDatabase::CompactIpv4() {
    std::vector<Node> packed;
    packed.reserve(nodes_.size());
    packed.emplace_back();
    std::vector<uint32_t> stack;
    for (uint32_t& root : buckets_) {
        if (root == 0) {
            continue;
        }
        // Each entry is an old index whose copy is already in packed at a known place.
        const uint32_t first = static_cast<uint32_t>(packed.size());
        packed.push_back(nodes_[root]);
        root = first;
        stack.assign(1, first);
        while (!stack.empty()) {
            const uint32_t at = stack.back();
            stack.pop_back();
            for (uint32_t Node::*side : {&Node::left, &Node::right}) {
                const uint32_t old = packed[at].*side;
                if (old != 0) {
                    packed[at].*side = static_cast<uint32_t>(packed.size());
                    packed.push_back(nodes_[old]);
                    stack.push_back(packed[at].*side);
                }
            }
        }
    }
    nodes_.swap(packed);
}

std::string CountryDatabase::LookupIpv4(uint32_t address) const {
    if (buckets_.empty()) {
        return {};
    }
    const uint32_t bucket = bucketWidth_ == 0 ? 0 : address >> (32 - bucketWidth_);
    // The deepest node that contains the address and carries a code answers.
    const Node* best = nullptr;
    uint32_t n = buckets_[bucket];
    while (n != 0) {
        const Node& node = nodes_[n];
        if (((address ^ node.network) & Mask(node.length)) != 0) {
            break;
        }
        if (node.code[0] != '\0') {
            best = &node;
        }
        if (node.length >= 32) {
            break;
        }
        n = (address & Bit(node.length)) ? node.right : node.left;
    }
    if (best == nullptr) {
        return {};
    }
    return std::string(best->code, best->code[1] == '\0' ? 1 : 2);
}

// ---------------------------------------------------------------- IPv6

bool CountryDatabase::LoadIpv6Prefixes(const std::string& path) {
    ByteReader in(path);
    if (!in.IsOpen()) {
        return false;
    }
    rootBlock_ = 0;
    rootCode_ = 0;
    slotChildren_.clear();
    slotCode_.clear();
    slotLength_.clear();
    ipv6Insertions_ = 0;

    uint8_t format = 0;
    if (!in.Read(&format, 1)) {
        return true;
    }
    // The shipped file needs one block of 16 slots per 26 bytes or so.
    slotChildren_.reserve(Expected(in.Size(), 16, 16));
    slotCode_.reserve(slotChildren_.capacity());
    slotLength_.reserve(slotChildren_.capacity());
    char code[2];
    int32_t count = 0;
    while (in.Read(code, 2) && in.ReadLittle(count)) {
        for (int32_t k = 0; k < count; ++k) {
            uint8_t length = 0;
            if (!in.Read(&length, 1)) {
                break;
            }
            const size_t bytes = (length + 7u) / 8u;
            if (length > 128) {
                // Impossible length: step over its bytes and keep the rest of the file.
                if (!in.Skip(bytes)) {
                    break;
                }
                continue;
            }
            std::array<uint8_t, 16> address{};
            if (!in.Read(address.data(), bytes)) {
                break;
            }
            InsertIpv6(code, address, length);
        }
    }
    return true;
}

void CountryDatabase::InsertIpv6(const char code[2], std::array<uint8_t, 16> address, int length) {
    for (int bit = length; bit < 128; ++bit) {
        address[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
    }
    uint8_t nibbles[32];
    for (int i = 0; i < 16; ++i) {
        nibbles[2 * i] = address[i] >> 4;
        nibbles[2 * i + 1] = address[i] & 0x0F;
    }
    const int count = (length + 3) / 4;
    const uint16_t packed = PackCode(code);
    InsertNibblePath(nibbles, count, packed, length);
    ++ipv6Insertions_;
    // A prefix that ends inside a nibble covers every value of that nibble's free bits.
    if (length % 4 != 0) {
        const int freeBits = 4 - length % 4;
        const uint8_t base = nibbles[count - 1];
        for (int v = 1; v < (1 << freeBits); ++v) {
            nibbles[count - 1] = static_cast<uint8_t>(base + v);
            InsertNibblePath(nibbles, count, packed, length);
            ++ipv6Insertions_;
        }
    }
}

uint32_t CountryDatabase::NewBlock() {
    slotChildren_.resize(slotChildren_.size() + 16, 0);
    slotCode_.resize(slotCode_.size() + 16, 0);
    slotLength_.resize(slotLength_.size() + 16, 0);
    return static_cast<uint32_t>(slotChildren_.size() / 16);
}

void CountryDatabase::InsertNibblePath(const uint8_t* nibbles, int count, uint16_t code,
                                       int length) {
    if (count == 0) {
        rootCode_ = code;
        return;
    }
    if (rootBlock_ == 0) {
        rootBlock_ = NewBlock();
    }
    uint32_t block = rootBlock_;
    for (int k = 0;; ++k) {
        const size_t slot = (block - 1) * size_t{16} + nibbles[k];
        if (k == count - 1) {
            // A shorter prefix spread over a nibble leaves longer prefixes' codes alone.
            if (slotCode_[slot] == 0 || length >= slotLength_[slot]) {
                slotCode_[slot] = code;
                slotLength_[slot] = static_cast<uint8_t>(length);
            }
            return;
        }
        if (slotChildren_[slot] == 0) {
            const uint32_t fresh = NewBlock();
            slotChildren_[slot] = fresh;
        }
        block = slotChildren_[slot];
    }
}

std::string CountryDatabase::LookupIpv6(const IpAddress& address) const {
    if (ipv6Insertions_ == 0) {
        return {};
    }
    // The deepest node on the address's path that carries a code answers.
    uint16_t best = rootCode_;
    uint32_t block = rootBlock_;
    for (int k = 0; k < 32 && block != 0; ++k) {
        const uint8_t byte = address.bytes[k / 2];
        const uint8_t nibble = (k % 2 == 0) ? byte >> 4 : byte & 0x0F;
        const size_t slot = (block - 1) * size_t{16} + nibble;
        if (slotCode_[slot] != 0) {
            best = slotCode_[slot];
        }
        block = slotChildren_[slot];
    }
    return UnpackCode(best);
}

// ---------------------------------------------------------------- queries

std::string CountryDatabase::CountryCode(const IpAddress& address, bool wantCode) const {
    std::string code;
    const auto v4 = [](const uint8_t* b) {
        return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    };
    if (address.IsV6()) {
        code = LookupIpv6(address);
        // 6to4 (2002::/16) carries the IPv4 address of its site in bytes 2 to 5.
        if (code.empty() && address.bytes[0] == 0x20 && address.bytes[1] == 0x02) {
            code = LookupIpv4(v4(address.bytes.data() + 2));
        }
    } else {
        code = LookupIpv4(v4(address.bytes.data()));
    }
    if (wantCode) {
        return code;
    }
    const std::string* name = CountryName(code);
    return name ? *name : std::string();
}

size_t CountryDatabase::MemoryBytes() const {
    size_t total = buckets_.capacity() * sizeof(uint32_t) + nodes_.capacity() * sizeof(Node) +
                   slotChildren_.capacity() * sizeof(uint32_t) +
                   slotCode_.capacity() * sizeof(uint16_t) + slotLength_.capacity();
    for (const auto& [code, name] : names_) {
        total += code.capacity() + name.capacity() + 64;
    }
    return total;
}

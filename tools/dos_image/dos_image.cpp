// dos_image: packs a 32-bit program behind the DOS start-up to make DEMO.EXE.
//
//   dos_image START.BIN PROGRAM.ELF OUT.EXE [--stack BYTES] [--min-heap BYTES]
//
// PROGRAM.ELF is an ELF32 i386 executable linked at address 0 with its relocations kept
// (`ld -m elf_i386 -q`). The output is START.BIN, then the ImageHeader of
// src/platform/dos/start/start_info.hpp, the loaded bytes (every allocated section with
// contents, from address 0 to the end of the last one), and the offsets of the 32-bit
// words to which the start-up adds the load address: every R_386_32 in a relocation
// section of an allocated section, except those against absolute symbols (and against
// undefined weak ones, which the link set to 0). PC-relative relocations need nothing.
// The same inputs always give the same bytes. Errors: one line on stderr, exit code 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ELF32 constants used here (System V ABI, i386 supplement).
constexpr uint8_t elf_class_32 = 1;
constexpr uint8_t elf_data_lsb = 1;
constexpr uint16_t elf_type_exec = 2;
constexpr uint16_t elf_machine_386 = 3;
constexpr uint32_t sht_symtab = 2;
constexpr uint32_t sht_rela = 4;
constexpr uint32_t sht_nobits = 8;
constexpr uint32_t sht_rel = 9;
constexpr uint32_t shf_alloc = 2;
constexpr uint16_t shn_undef = 0;
constexpr uint16_t shn_abs = 0xFFF1;
constexpr uint32_t r_386_none = 0;
constexpr uint32_t r_386_32 = 1;
constexpr uint32_t r_386_pc32 = 2;
constexpr uint32_t r_386_plt32 = 4;
constexpr uint32_t section_header_bytes = 40;
constexpr uint32_t symbol_bytes = 16;
constexpr uint32_t rel_bytes = 8;

// The start-up addresses the image within one extended memory block; anything near 4 GiB
// is a broken link, not a program.
constexpr uint32_t max_image_bytes = 0x40000000;
constexpr uint32_t default_stack_bytes = 64 * 1024;
constexpr uint32_t image_header_bytes = 40;
constexpr char image_magic[8] = {'P', 'L', 'M', 'V', '3', '2', 'I', '\0'};

struct Section {
    uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};

struct Image {
    std::vector<uint8_t> bytes;  // loaded bytes, address 0 first
    uint32_t bss_bytes = 0;
    uint32_t entry = 0;
    std::vector<uint32_t> relocs;
};

struct Options {
    const char* start_path = nullptr;
    const char* elf_path = nullptr;
    const char* out_path = nullptr;
    uint32_t stack_bytes = default_stack_bytes;
    uint32_t min_heap_bytes = 0;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "dos_image: %s\n", what.c_str());
    std::exit(1);
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

uint16_t get16(const std::vector<uint8_t>& b, uint64_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t get32(const std::vector<uint8_t>& b, uint64_t at) { return get16(b, at) | uint32_t(get16(b, at + 2)) << 16; }
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The reader checks every offset against the file before it reads, so that a truncated
// or corrupt ELF ends in a message, never in a read past the buffer.
struct Elf {
    const std::vector<uint8_t>& file;
    std::vector<Section> sections;

    bool in_file(uint64_t offset, uint64_t size) const { return offset <= file.size() && size <= file.size() - offset; }

    void need(uint64_t offset, uint64_t size, const std::string& what) const {
        if (!in_file(offset, size)) fail("malformed ELF: " + what + " lies outside the file");
    }

    std::string section_name(const Section& s, uint16_t shstrndx) const {
        if (shstrndx >= sections.size()) return "#?";
        const Section& names = sections[shstrndx];
        if (s.name >= names.size) return "#?";
        std::string n;
        for (uint64_t at = uint64_t(names.offset) + s.name; in_file(at, 1) && file[at] != 0; ++at) n += char(file[at]);
        return n;
    }
};

Options parse_options(int argc, char** argv) {
    Options o;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stack" || arg == "--min-heap") {
            if (i + 1 >= argc) fail(arg + " needs a number of bytes");
            char* end = nullptr;
            const unsigned long long v = std::strtoull(argv[++i], &end, 0);
            if (!end || *end != '\0' || v > max_image_bytes) fail(arg + ": not a byte count: " + argv[i]);
            (arg == "--stack" ? o.stack_bytes : o.min_heap_bytes) = uint32_t(v);
        } else if (positional == 0) {
            o.start_path = argv[i], ++positional;
        } else if (positional == 1) {
            o.elf_path = argv[i], ++positional;
        } else if (positional == 2) {
            o.out_path = argv[i], ++positional;
        } else {
            fail("unexpected argument: " + arg);
        }
    }
    if (positional != 3) fail("usage: dos_image START.BIN PROGRAM.ELF OUT.EXE [--stack BYTES] [--min-heap BYTES]");
    return o;
}

void read_sections(Elf& elf, uint16_t& shstrndx) {
    const auto& f = elf.file;
    if (f.size() < 52) fail("malformed ELF: shorter than its header");
    if (std::memcmp(f.data(),
                    "\x7f"
                    "ELF",
                    4) != 0)
        fail("not an ELF file");
    if (f[4] != elf_class_32 || f[5] != elf_data_lsb) fail("not a little-endian ELF32 file");
    if (get16(f, 16) != elf_type_exec) fail("not an executable (link it with ld -q, not -r)");
    if (get16(f, 18) != elf_machine_386) fail("not an i386 ELF file");
    const uint32_t shoff = get32(f, 32);
    const uint16_t shentsize = get16(f, 46);
    const uint16_t shnum = get16(f, 48);
    shstrndx = get16(f, 50);
    if (shnum == 0) fail("malformed ELF: no section headers");
    if (shentsize != section_header_bytes) fail("malformed ELF: section header size " + std::to_string(shentsize));
    elf.need(shoff, uint64_t(shnum) * section_header_bytes, "the section header table");
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + uint64_t(i) * section_header_bytes;
        Section s{};
        uint32_t* fields[] = {&s.name, &s.type, &s.flags, &s.addr,      &s.offset,
                              &s.size, &s.link, &s.info,  &s.addralign, &s.entsize};
        for (uint32_t k = 0; k < 10; ++k) *fields[k] = get32(f, at + 4 * k);
        if (s.type != sht_nobits && s.size != 0) elf.need(s.offset, s.size, "section " + std::to_string(i));
        elf.sections.push_back(s);
    }
}

void lay_out(const Elf& elf, uint16_t shstrndx, Image& image) {
    uint32_t load_end = 0, alloc_end = 0;
    for (const Section& s : elf.sections) {
        if (!(s.flags & shf_alloc) || s.size == 0) continue;
        if (s.addr > max_image_bytes || s.size > max_image_bytes - s.addr)
            fail("section " + elf.section_name(s, shstrndx) + " lies beyond " + hex(max_image_bytes));
        alloc_end = std::max(alloc_end, s.addr + s.size);
        if (s.type != sht_nobits) load_end = std::max(load_end, s.addr + s.size);
    }
    if (load_end == 0) fail("no loaded sections");
    image.bytes.assign(load_end, 0);
    // Contents in header order, so overlapping sections (never made by ld) resolve the same
    // way on every run; NOBITS below the end of the loaded bytes stays as zeroes there.
    for (const Section& s : elf.sections) {
        if (!(s.flags & shf_alloc) || s.size == 0 || s.type == sht_nobits) continue;
        std::copy_n(elf.file.begin() + s.offset, s.size, image.bytes.begin() + s.addr);
    }
    image.bss_bytes = alloc_end - load_end;
}

void collect_relocs(const Elf& elf, uint16_t shstrndx, Image& image) {
    const auto& f = elf.file;
    for (const Section& rel : elf.sections) {
        if (rel.type == sht_rela) fail("section " + elf.section_name(rel, shstrndx) + ": RELA is not used on i386");
        if (rel.type != sht_rel) continue;
        if (rel.info >= elf.sections.size()) fail("malformed ELF: relocation section for section " + hex(rel.info));
        const Section& target = elf.sections[rel.info];
        if (!(target.flags & shf_alloc)) continue;  // debugging information
        if (rel.link >= elf.sections.size() || elf.sections[rel.link].type != sht_symtab)
            fail("malformed ELF: " + elf.section_name(rel, shstrndx) + " has no symbol table");
        const Section& symtab = elf.sections[rel.link];
        const std::string where = elf.section_name(rel, shstrndx);
        for (uint64_t at = rel.offset; at + rel_bytes <= uint64_t(rel.offset) + rel.size; at += rel_bytes) {
            const uint32_t offset = get32(f, at);
            const uint32_t info = get32(f, at + 4);
            const uint32_t type = info & 0xFF;
            const uint32_t sym = info >> 8;
            if (type == r_386_none || type == r_386_pc32 || type == r_386_plt32) continue;
            if (type != r_386_32)
                fail(where + ": relocation type " + std::to_string(type) + " at " + hex(offset) +
                     " is not supported (only R_386_32, R_386_PC32 and R_386_PLT32)");
            if (uint64_t(sym + 1) * symbol_bytes > symtab.size) fail("malformed ELF: symbol " + std::to_string(sym));
            const uint16_t shndx = get16(f, uint64_t(symtab.offset) + uint64_t(sym) * symbol_bytes + 14);
            if (shndx == shn_abs || (shndx == shn_undef && sym != 0)) continue;
            if (offset > image.bytes.size() || image.bytes.size() - offset < 4)
                fail(where + ": relocation at " + hex(offset) + " lies outside the loaded bytes");
            image.relocs.push_back(offset);
        }
    }
    std::sort(image.relocs.begin(), image.relocs.end());
    image.relocs.erase(std::unique(image.relocs.begin(), image.relocs.end()), image.relocs.end());
}

std::vector<uint8_t> image_header(const Image& image, const Options& o) {
    std::vector<uint8_t> h(image_magic, image_magic + sizeof image_magic);
    put32(h, image_header_bytes);
    put32(h, uint32_t(image.bytes.size()));
    put32(h, image.bss_bytes);
    put32(h, image.entry);
    put32(h, uint32_t(image.relocs.size()));
    put32(h, o.stack_bytes);
    put32(h, o.min_heap_bytes);
    put32(h, 0);
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    std::vector<uint8_t> start, elf_bytes;
    if (!read_file(options.start_path, start)) fail(std::string("cannot read ") + options.start_path);
    if (start.size() < 32 || start[0] != 'M' || start[1] != 'Z')
        fail(std::string(options.start_path) + " is not an MZ file");
    if (!read_file(options.elf_path, elf_bytes)) fail(std::string("cannot read ") + options.elf_path);

    Elf elf{elf_bytes, {}};
    uint16_t shstrndx = 0;
    read_sections(elf, shstrndx);
    Image image;
    lay_out(elf, shstrndx, image);
    image.entry = get32(elf_bytes, 24);
    if (image.entry >= image.bytes.size()) fail("entry point " + hex(image.entry) + " lies outside the loaded bytes");
    collect_relocs(elf, shstrndx, image);

    std::vector<uint8_t> out = start;
    const std::vector<uint8_t> header = image_header(image, options);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), image.bytes.begin(), image.bytes.end());
    for (uint32_t r : image.relocs) put32(out, r);

    FILE* f = std::fopen(options.out_path, "wb");
    if (!f) fail(std::string("cannot create ") + options.out_path);
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !written) fail(std::string("cannot write ") + options.out_path);
    return 0;
}

// x86-64 and 32-bit ARM: which functions the loaded module's indirect
// functions resolved to. The loader calls each resolver once when it loads
// the module and writes the address it returns into the module's global
// offset table (the R_X86_64_IRELATIVE or R_ARM_IRELATIVE relocations);
// this reads those slots in memory and names the functions they point to
// from the module file's symbol table, so that a test sees the kernels the
// module really calls, not what a copy linked into the test would pick.
#pragma once

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// "mix_block_avx2" for "_Z14mix_block_avx2RK13StereoBuffersffffR11StoredGainsj", and for functions
// in an anonymous namespace their plain name.
inline std::string plain_function_name(const char* symbol)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : symbol;
    std::free(demangled);
    const std::string anonymous = "(anonymous namespace)::";
    if (name.rfind(anonymous, 0) == 0) name.erase(0, anonymous.size());
    return name.substr(0, name.find('('));
}

// The module's file format: 64-bit with addends in the relocations on
// x86-64, 32-bit with the addend (the resolver) in the slot on ARM.
#if defined(__x86_64__)
struct ModuleElf {
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
    using Sym = Elf64_Sym;
    using Relocation = Elf64_Rela;
    static constexpr uint32_t RELOCATIONS = SHT_RELA;
    static constexpr uint32_t IRELATIVE = R_X86_64_IRELATIVE;
    static uint32_t type(const Relocation& r) { return ELF64_R_TYPE(r.r_info); }
};
#elif defined(__arm__)
struct ModuleElf {
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
    using Sym = Elf32_Sym;
    using Relocation = Elf32_Rel;
    static constexpr uint32_t RELOCATIONS = SHT_REL;
    static constexpr uint32_t IRELATIVE = R_ARM_IRELATIVE;
    static uint32_t type(const Relocation& r) { return ELF32_R_TYPE(r.r_info); }
};
#endif

// The resolver of an indirect-function relocation, as the file holds it.
inline uint64_t resolver_of(const Elf64_Rela& relocation, const std::vector<char>&, const Elf64_Shdr*, int)
{
    return static_cast<uint64_t>(relocation.r_addend);
}

inline uint64_t resolver_of(const Elf32_Rel& relocation, const std::vector<char>& elf, const Elf32_Shdr* sections,
                            int count)
{
    for (int s = 0; s < count; ++s) {
        const Elf32_Shdr& section = sections[s];
        if (section.sh_type == SHT_NOBITS || relocation.r_offset < section.sh_addr ||
            relocation.r_offset + 4 > section.sh_addr + section.sh_size)
            continue;
        uint32_t slot;
        std::memcpy(&slot, elf.data() + section.sh_offset + (relocation.r_offset - section.sh_addr), sizeof slot);
        return slot;
    }
    throw std::runtime_error("an indirect-function relocation outside every section");
}

// For every indirect function of the module loaded from `path`: its name
// and the name of the function it resolved to, e.g. "mix_block" and
// "mix_block_avx2". Throws when the module is not loaded or its file has no
// symbol table.
inline std::map<std::string, std::string> resolved_indirect_functions(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) throw std::runtime_error(path + " is not loaded");
    link_map* map = nullptr;
    dlinfo(handle, RTLD_DI_LINKMAP, &map);
    const uintptr_t base = map->l_addr;
    dlclose(handle);

    std::ifstream file(path, std::ios::binary);
    const std::vector<char> elf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (elf.size() < sizeof(ModuleElf::Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0)
        throw std::runtime_error(path + " is no ELF file");
    const auto* header = reinterpret_cast<const ModuleElf::Ehdr*>(elf.data());
    const auto* sections = reinterpret_cast<const ModuleElf::Shdr*>(elf.data() + header->e_shoff);

    // Function and indirect-function symbols by address.
    std::map<uint64_t, std::string> functions, indirect;
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_SYMTAB) continue;
        const char* names = elf.data() + sections[sections[s].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const ModuleElf::Sym*>(elf.data() + sections[s].sh_offset);
        for (size_t i = 0; i < sections[s].sh_size / sizeof(ModuleElf::Sym); ++i) {
            const int type = ELF64_ST_TYPE(symbols[i].st_info); // the same in both formats
            if (type == STT_FUNC) functions[symbols[i].st_value] = plain_function_name(names + symbols[i].st_name);
            if (type == STT_GNU_IFUNC) indirect[symbols[i].st_value] = plain_function_name(names + symbols[i].st_name);
        }
    }
    if (functions.empty()) throw std::runtime_error(path + " has no symbol table (stripped?)");

    std::map<std::string, std::string> resolved;
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != ModuleElf::RELOCATIONS) continue;
        const auto* relocations = reinterpret_cast<const ModuleElf::Relocation*>(elf.data() + sections[s].sh_offset);
        for (size_t i = 0; i < sections[s].sh_size / sizeof(ModuleElf::Relocation); ++i) {
            if (ModuleElf::type(relocations[i]) != ModuleElf::IRELATIVE) continue;
            // The addend is the resolver, whose address the indirect function shares.
            const uint64_t resolver = resolver_of(relocations[i], elf, sections, header->e_shnum);
            const uintptr_t target = *reinterpret_cast<const uintptr_t*>(base + relocations[i].r_offset);
            const auto name = indirect.find(resolver);
            const auto chosen = functions.find(target - base);
            resolved[name != indirect.end() ? name->second : "resolver at " + std::to_string(resolver)] =
                chosen != functions.end() ? chosen->second : "an unnamed address";
        }
    }
    return resolved;
}

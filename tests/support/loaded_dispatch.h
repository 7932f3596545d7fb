// x86-64: which functions the loaded module's indirect functions resolved to.
// The loader calls each resolver once when it loads the module and writes
// the address it returns into the module's global offset table (the
// R_X86_64_IRELATIVE relocations); this reads those slots in memory and names
// the functions they point to from the module file's symbol table, so that a
// test sees the kernels the module really calls, not what a copy linked into
// the test would pick.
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

// "mix_steady_avx2" for "_Z15mix_steady_avx2PKfS0_Pfjff", and for functions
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

// For every indirect function of the module loaded from `path`: its name
// and the name of the function it resolved to, e.g. "mix_steady" and
// "mix_steady_avx2". Throws when the module is not loaded or its file has no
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
    if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0)
        throw std::runtime_error(path + " is no ELF file");
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(elf.data() + header->e_shoff);

    // Function and indirect-function symbols by address.
    std::map<uint64_t, std::string> functions, indirect;
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_SYMTAB) continue;
        const char* names = elf.data() + sections[sections[s].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(elf.data() + sections[s].sh_offset);
        for (size_t i = 0; i < sections[s].sh_size / sizeof(Elf64_Sym); ++i) {
            const int type = ELF64_ST_TYPE(symbols[i].st_info);
            if (type == STT_FUNC) functions[symbols[i].st_value] = plain_function_name(names + symbols[i].st_name);
            if (type == STT_GNU_IFUNC) indirect[symbols[i].st_value] = plain_function_name(names + symbols[i].st_name);
        }
    }
    if (functions.empty()) throw std::runtime_error(path + " has no symbol table (stripped?)");

    std::map<std::string, std::string> resolved;
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_RELA) continue;
        const auto* relocations = reinterpret_cast<const Elf64_Rela*>(elf.data() + sections[s].sh_offset);
        for (size_t i = 0; i < sections[s].sh_size / sizeof(Elf64_Rela); ++i) {
            if (ELF64_R_TYPE(relocations[i].r_info) != R_X86_64_IRELATIVE) continue;
            // The addend is the resolver, whose address the indirect function shares.
            const auto resolver = static_cast<uint64_t>(relocations[i].r_addend);
            const uintptr_t target = *reinterpret_cast<const uintptr_t*>(base + relocations[i].r_offset);
            const auto name = indirect.find(resolver);
            const auto chosen = functions.find(target - base);
            resolved[name != indirect.end() ? name->second : "resolver at " + std::to_string(resolver)] =
                chosen != functions.end() ? chosen->second : "an unnamed address";
        }
    }
    return resolved;
}

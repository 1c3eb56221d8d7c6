#!/usr/bin/python3
"""Writes a C program that refers to every function and variable that headers declare without
defining: linking it against a library shows that the library provides each of them.

Usage: declared_symbols.py <include dir> <c|c++> <output.c> <header>...

The headers are parsed as one translation unit with the include dir on the path; declarations
located in files under the include dir count, wherever they come from. Inline functions,
functions defined in the headers (defaulted and deleted ones included), pure virtual functions,
templates, private members and names with internal linkage are left out: they need nothing from
a library. Constructors and destructors are referred to in each variant the compiler emits, the
complete-object ones only for classes that can be complete objects. A class whose vtable the
library holds (it has a key function) needs the vtable and the type information from it too."""

import os
import re
import sys

from clang import cindex

K = cindex.CursorKind
FUNCTIONS = {K.FUNCTION_DECL, K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION}
SCOPES = {K.NAMESPACE, K.CLASS_DECL, K.STRUCT_DECL, K.UNION_DECL, K.LINKAGE_SPEC,
          K.UNEXPOSED_DECL, K.FRIEND_DECL}


def manglings(cursor):
    """The symbols of a constructor or destructor: every variant of a concrete class, the
    base-object ones of an abstract class."""
    strings = _getCXXManglings(cursor)
    names = [_getCString(strings.contents.Strings[i]).decode()
             for i in range(strings.contents.Count)]
    _disposeStringSet(strings)
    if cursor.semantic_parent.is_abstract_record():
        names = [n for n in names if "C2" in n or "D2" in n]
    return names


class String(cindex.Structure):
    """CXString without the bindings' destructor: the set owns its strings."""
    _fields_ = [("data", cindex.c_void_p), ("flags", cindex.c_uint)]


class StringSet(cindex.Structure):
    _fields_ = [("Strings", cindex.POINTER(String)), ("Count", cindex.c_uint)]


# Functions the bindings leave out, as objects of their own (the bindings' copies keep their types).
_getCXXManglings = cindex.conf.lib["clang_Cursor_getCXXManglings"]
_getCXXManglings.argtypes = [cindex.Cursor]
_getCXXManglings.restype = cindex.POINTER(StringSet)
_disposeStringSet = cindex.conf.lib["clang_disposeStringSet"]
_disposeStringSet.argtypes = [cindex.POINTER(StringSet)]
_getCString = cindex.conf.lib["clang_getCString"]
_getCString.argtypes = [String]
_getCString.restype = cindex.c_char_p


def main():
    include_dir, language, output, *headers = sys.argv[1:]
    include_dir = os.path.realpath(include_dir)

    source = "".join(f'#include "{h}"\n' for h in headers)
    name = "all_headers.c" if language == "c" else "all_headers.cpp"
    args = ["-x", language, "-std=c11" if language == "c" else "-std=c++20", "-I", include_dir]
    unit = cindex.Index.create().parse(name, args=args, unsaved_files=[(name, source)])
    errors = [d for d in unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
    for d in errors:
        print(f"{d.location.file}:{d.location.line}: {d.spelling}", file=sys.stderr)
    if errors:
        sys.exit(1)

    def ours(cursor):
        f = cursor.location.file
        return f is not None and os.path.realpath(f.name).startswith(include_dir + os.sep)

    texts = {}

    def declaration_tail(cursor):
        name = cursor.location.file.name
        if name not in texts:
            with open(name, encoding="utf-8") as f:
                texts[name] = f.read().encode()
        text = texts[name]
        depth, at = 0, cursor.location.offset
        while at < len(text):
            c = text[at:at + 1]
            if c == b"(":
                depth += 1
            elif c == b")":
                depth -= 1
            elif depth == 0 and c in (b";", b"{"):
                break
            at += 1
        return text[cursor.location.offset:at].decode()

    def defined_here(cursor):
        # Deleted and defaulted declarations are definitions; the bindings tell neither, and
        # the extent of a declaration that begins with a macro ends before "= delete". So the
        # text from the name to the first ";" or "{" outside parentheses decides.
        return (cursor.is_definition() or cursor.get_definition() is not None
                or re.search(r"=\s*(delete|default)\s*$", declaration_tail(cursor)) is not None)

    def usable(cursor):
        return (cursor.linkage == cindex.LinkageKind.EXTERNAL
                and cursor.access_specifier != cindex.AccessSpecifier.PRIVATE
                and not defined_here(cursor))

    def encoding(record):
        """The class's name as its type-information symbols spell it (no templates here)."""
        parts = []
        while record.kind != K.TRANSLATION_UNIT:
            if record.kind != K.LINKAGE_SPEC:
                parts.insert(0, f"{len(record.spelling)}{record.spelling}")
            record = record.semantic_parent
        return parts[0] if len(parts) == 1 else "N" + "".join(parts) + "E"

    def key_function(record):
        """The first virtual function the class declares neither pure nor inline: the library
        that defines it holds the class's vtable and type information."""
        for member in record.get_children():
            if (member.kind in FUNCTIONS and member.is_virtual_method()
                    and not member.is_pure_virtual_method() and not defined_here(member)):
                return member
        return None

    functions, variables = {}, {}

    def visit(cursor):
        for child in cursor.get_children():
            if not ours(child):
                continue
            kind = child.kind
            if kind in SCOPES:
                if (kind in (K.CLASS_DECL, K.STRUCT_DECL) and child.is_definition()
                        and child.access_specifier != cindex.AccessSpecifier.PRIVATE
                        and key_function(child) is not None):
                    where = f"{os.path.relpath(child.location.file.name, include_dir)}: "
                    variables["_ZTV" + encoding(child)] = where + "vtable for " + child.spelling
                    variables["_ZTI" + encoding(child)] = where + "typeinfo for " + child.spelling
                visit(child)
            elif kind in FUNCTIONS:
                if child.is_pure_virtual_method() or not usable(child):
                    continue
                where = f"{os.path.relpath(child.location.file.name, include_dir)}: "
                names = (manglings(child) if kind in (K.CONSTRUCTOR, K.DESTRUCTOR)
                         else [child.mangled_name])
                for n in names:
                    functions[n] = where + child.displayname
            elif kind == K.VAR_DECL:
                if not usable(child):
                    continue
                where = f"{os.path.relpath(child.location.file.name, include_dir)}: "
                variables[child.mangled_name] = where + child.spelling

    visit(unit.cursor)
    with open(output, "w") as out:
        out.write("/* Generated: refers to what the headers declare; linking resolves each. */\n")
        out.write("#include <stdio.h>\n\n")
        for i, (symbol, what) in enumerate(sorted(functions.items())):
            out.write(f"/* {what} */\nextern void f{i}(void) __asm__(\"{symbol}\");\n")
        for i, (symbol, what) in enumerate(sorted(variables.items())):
            out.write(f"/* {what} */\nextern char v{i} __asm__(\"{symbol}\");\n")
        out.write("\nstatic void (*const functions[])(void) = {\n")
        out.write("".join(f"    f{i},\n" for i in range(len(functions))) or "    0,\n")
        out.write("};\nstatic const void* const variables[] = {\n")
        out.write("".join(f"    &v{i},\n" for i in range(len(variables))) or "    0,\n")
        out.write("};\n\nint main(void) {\n")
        out.write("    void (*const* volatile f)(void) = functions;\n")
        out.write("    const void* const* volatile v = variables;\n")
        out.write(f'    printf("%d functions and %d data symbols resolved\\n", '
                  f"{len(functions)} + 0 * (f != 0), {len(variables)} + 0 * (v != 0));\n")
        out.write("    return 0;\n}\n")


if __name__ == "__main__":
    main()

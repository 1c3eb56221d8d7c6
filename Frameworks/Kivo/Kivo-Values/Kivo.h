#pragma once
// Kivo: value trees of atoms, maps, arrays and sets behind shared, copy-on-write handles, their
// rlist text (parse_rlist, RList_t, LoadFile, Serialize), typed vectors and digests.
//
// Everything a host uses is declared by this header. Handles are cheap to copy and share their
// payload; a change through one handle never shows through another. Nothing here throws:
// failures are invalid handles, false results or absent options.
//
// AsString returns a reference into the shared atom payload. The reference lives while some
// handle keeps the payload: binding it from a temporary handle that is the payload's only owner
// (for example `const std::string& s = (root / "a").AsString();` when the entry is then removed,
// or `KivoAtom("x").AsString()`) leaves it dangling.

#include "CxxVectorFromValue.h"
#include "KivoArray.h"
#include "KivoAtom.h"
#include "KivoMap.h"
#include "KivoSet.h"
#include "KivoValue.h"
#include "RList.h"
#include "Serialize.h"
#include "SyndromeForKivoValue.h"
#include "option.h"
#include "parse_rlist.h"
#include "rlist_input_stream.h"
#include "rlist_tokenizer.h"
#include "sptr.h"

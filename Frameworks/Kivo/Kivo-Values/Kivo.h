#pragma once
// Kivo: value trees of atoms, maps, arrays and sets behind shared, copy-on-write handles, their
// rlist text (parse_rlist, RList_t, LoadFile, Serialize), typed vectors and digests.
//
// Everything a host uses is declared by this header. Handles are cheap to copy and share their
// payload; a change through one handle never shows through another. Failures are invalid
// handles, false results or absent options, never exceptions; so is a size a caller gives that
// cannot be allocated (an index KivoArray::AddEntry cannot grow to, a file too large for
// LoadFile). Only memory running out for the values and texts themselves throws
// std::bad_alloc, as in the standard containers.
//
// AsString returns a reference into the shared atom payload. The reference lives while some
// handle keeps the payload: binding it from a temporary handle that is the payload's only owner
// (for example `const std::string& s = (root / "a").AsString();` when the entry is then removed,
// or `KivoAtom("x").AsString()`) leaves it dangling.

#include "Kivo-Values/CxxVectorFromValue.h"
#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/KivoMap.h"
#include "Kivo-Values/KivoSet.h"
#include "Kivo-Values/KivoValue.h"
#include "Kivo-Values/RList.h"
#include "Kivo-Values/Serialize.h"
#include "Kivo-Values/SyndromeForKivoValue.h"
#include "Kivo-Values/option.h"
#include "Kivo-Values/parse_rlist.h"
#include "Kivo-Values/rlist_input_stream.h"
#include "Kivo-Values/rlist_tokenizer.h"
#include "Kivo-Values/sptr.h"

// Built with hidden visibility: only what the header marks is exported.
#include "fixture/Fixture.h"

namespace fixture {
int exported(int v) { return hidden(v); }
int hidden(int v) { return v + internal(0); }
Shown::Shown() = default;
Shown::~Shown() = default;
int Shown::count = 0;
void Shown::secret() {}
void Hidden::keyed() {}
int Hidden::count = 0;
}  // namespace fixture

extern "C" int fixture_c(void) { return 0; }

// Changes the mode of group "A" in a store over and over, as clicks on the mode buttons would,
// and prints how many changes were made and how many were refused; the exit status is 10 plus
// the number refused. Fault tests run it under
// fiu-run, so that the real system calls fail rather than the test seam.
#include "base/FileAccess.h"
#include "groups/GroupStore.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_fault_probe STORE COUNT\n");
        return 2;
    }
    const ferret::GroupStore store(argv[1]);
    const int count = std::atoi(argv[2]);
    int made = 0, refused = 0;
    for (int i = 0; i < count; ++i) {
        try {
            store.WriteMode("A", i % 2 ? ferret::GroupMode::Exclude : ferret::GroupMode::Include);
            ++made;
        } catch (const ferret::Error&) {
            ++refused;
        }
    }
    std::printf("%d %d\n", made, refused);
    // Also in the exit status, since under injected write failures stdout may fail too.
    return 10 + refused;
}

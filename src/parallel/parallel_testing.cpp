#include "parallel_testing.h"

namespace dla {

parallel_testing& parallelTesting() {
    static parallel_testing switches;
    return switches;
}

}  // namespace dla

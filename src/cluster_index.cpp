#include "cluster_index.h"

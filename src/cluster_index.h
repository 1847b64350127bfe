// The spatial index over the cluster that answers the adjacency query exactly, faster.
#pragma once

#ifndef NEURALNETS_NETWORKMEMORY_H
#define NEURALNETS_NETWORKMEMORY_H

class TBasicNetwork;

// The estimated cost of the parts of a network, so that sizes a network
// file declares are checked against the memory available (MemoryBudget.h)
// before anything is allocated for them: a layer of neurons (the neuron
// object and its value cell each), a weight block between layers of the
// given sizes (a block keeps every possible weight with its flag byte, and
// an index entry per row), and a whole network (layers, blocks, the matrix
// of blocks).
unsigned long long LayerBytes(long long neurons, bool gainNeurons);
unsigned long long BlockBytes(long long fromNeurons, long long toNeurons);
unsigned long long BlockMatrixBytes(long long numLayers);
unsigned long long NetworkBytes(TBasicNetwork* network);

#endif

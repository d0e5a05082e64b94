/*
 * Visit bodies run once per selected weight after the block sets fromNode, toNode and weight; the
 * flag copiers advance their buffer position on each call.
 */
#include "NeuralNets/TIterateObjects.h"

#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TBasicConnections.h"

void TIterateObjRandomize::Visit() { *weight = KRandomDraw(lo, hi); }

void TIterateObjGetFlags::Visit() {
    buffer[count] = conns->GetFlags(fromNode, toNode);
    count += 1;
}

void TIterateObjSetFlags::Visit() {
    conns->SetFlags(fromNode, toNode, static_cast<char>(flags[index]));
    index += 1;
}

void TIterateObjAllUntrainable::Visit() { conns->SetUntrainable(fromNode, toNode); }

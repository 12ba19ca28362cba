/*
 * Gives the abstract control block its defaulted virtual destructor, defined out of line.
 */
#include "StandardLibrary/SharedPointerControlBlock.h"

namespace kstd {

SharedPointerControlBlock::~SharedPointerControlBlock() = default;

}  // namespace kstd

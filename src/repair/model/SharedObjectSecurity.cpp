/*
 * Supplies no security attributes of its own: the implementation is empty and Attributes() answers
 * null every time.
 */
#include "repair/model/SharedObjectSecurity.h"

namespace qb::repair {

struct SharedObjectSecurity::Impl {};

SharedObjectSecurity::SharedObjectSecurity() : impl_(std::make_unique<Impl>()) {}
SharedObjectSecurity::~SharedObjectSecurity() = default;

SECURITY_ATTRIBUTES* SharedObjectSecurity::Attributes() { return nullptr; }

} // namespace qb::repair

// ApartmentScope: marks where a thread enters and leaves its own object
// apartment. Nothing needs initialising on this platform; the scope keeps the
// place visible in each thread body. Not copyable.
#pragma once

namespace com {

class ApartmentScope {
 public:
  ApartmentScope() {}  // user-provided: a scope object, not an unused variable
  ~ApartmentScope() {}
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;
};

}  // namespace com

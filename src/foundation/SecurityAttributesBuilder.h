#pragma once
// Builds security attributes for a shared object that grant named accounts
// access. Every block it allocates lives until the builder is destroyed,
// because the descriptor points into them.
#include <windows.h>
#include <vector>

class SecurityAttributesBuilder {
public:
    SecurityAttributesBuilder();
    ~SecurityAttributesBuilder();
    SecurityAttributesBuilder(const SecurityAttributesBuilder&) = delete;
    SecurityAttributesBuilder& operator=(const SecurityAttributesBuilder&) = delete;

    // Grants `account` the access mask (inherited by child objects), replacing
    // an explicit entry it already has. Failures print a message and return false.
    bool AddAccountAccess(const wchar_t* account, DWORD accessMask);
    SECURITY_ATTRIBUTES* GetAttributes() { return &attributes_; }
    bool IsValid() const { return valid_; }

private:
    void* Allocate(size_t bytes);

    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
    bool valid_ = false;
    std::vector<void*> blocks_;
};

// The broker object in this process: aggregation and refused arguments.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "ImeCmdBroker.h"
#include "foundation/Win32Handles.h"

namespace {

// A controlling unknown that hands out the inner object's interfaces.
class Outer final : public IUnknown {
public:
    // IUnknown is answered with the outer object itself, because COM identity of an aggregate
    // belongs to the outside. Other interfaces come from the inner object, whose AddRef on them
    // lands in this object's count.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, object) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The object lives on the test's stack, so reaching zero destroys nothing; the count exists to
    // be compared.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    // The first reference is the test's own.
    ULONG refs = 1;
    // Null until Create succeeds. The test releases this pointer itself, since Outer has no
    // destructor to do it.
    IUnknown* inner = nullptr;
};

TEST(ImeCmdBrokerObject, AggregatesThroughIUnknownOnly)
{
    qb::ScopedCom com;
    Outer outer;
    // A value other than null, so the check below proves that a refused Create clears the pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(broker::CImeCmdBroker::Create(&outer, IID_IImeCmdBroker, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    // IUnknown is the one interface an aggregated object may be created with: the outer object
    // needs the inner's own IUnknown, the one that does not delegate, to control its life.
    ASSERT_EQ(broker::CImeCmdBroker::Create(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IImeCmdBroker* broker = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IImeCmdBroker, reinterpret_cast<void**>(&broker)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the interface's reference went to the outer object
    IUnknown* identity = nullptr;
    // Asking the inner interface for IUnknown must lead back to the outer object. This takes its
    // count from 2 to 3, and the Release below returns it to 2.
    ASSERT_EQ(broker->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    LONG sum = 0;
    EXPECT_EQ(broker->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    broker->Release();
    EXPECT_EQ(outer.refs, 1u);
    // The inner IUnknown keeps a count apart from the outer one, so its last release returns 0 and
    // ends the inner object.
    EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST(ImeCmdBrokerObject, RefusesBadArgumentsWithClearFailures)
{
    qb::ScopedCom com;
    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(broker::CImeCmdBroker::Create(nullptr, IID_IImeCmdBroker, broker.put_void()), S_OK);
    EXPECT_EQ(broker->Add(1, 2, nullptr), E_POINTER);
    // 1000 characters are one more than CreateProcess takes.
    BSTR tooLong = SysAllocStringLen(std::wstring(1000, L'a').c_str(), 1000);
    EXPECT_EQ(broker->CreateProcess(tooLong, VARIANT_FALSE), E_INVALIDARG);
    SysFreeString(tooLong);
    // The shell paths take what the system takes as a command line, no more.
    BSTR huge = SysAllocStringLen(std::wstring(40000, L'a').c_str(), 40000);
    // 40000 characters are beyond the 32767 that Windows allows for a command line.
    EXPECT_EQ(broker->CreateUIProcess(huge), E_INVALIDARG);
    EXPECT_EQ(broker->ShellExecuteExBroker(huge), E_INVALIDARG);
    SysFreeString(huge);
    // Flags no key press has are refused; the key is never sent.
    EXPECT_EQ(broker->KeybdEvent(VK_F24, 0, 0x80, 0), E_INVALIDARG);
    EXPECT_EQ(broker->KeybdEvent(VK_F24, 0, 0xFFFFFFFFu, 0), E_INVALIDARG);

    LPOLESTR name = const_cast<LPOLESTR>(L"Add");
    DISPID id = 0;
    // The interface argument is reserved in IDispatch and has to be IID_NULL.
    EXPECT_EQ(broker->GetIDsOfNames(IID_IUnknown, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    ITypeInfo* info = nullptr;
    // Index 0 is the only type information a dispatch object has, so 1 is out of range.
    EXPECT_EQ(broker->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);

    // Calls by number with wrong members or arguments fail without reaching the operation.
    VARIANT args[2];
    // Invoke takes arguments last to first: args[1] is the first parameter and args[0] the second.
    // The text "three" cannot be turned into a number, which gives the type mismatch.
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[1].vt = VT_I4;
    args[1].lVal = 2;
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(L"three");
    VARIANT result;
    VariantInit(&result);
    UINT argError = 99;
    DISPPARAMS two{args, nullptr, 2, 0};
    EXPECT_EQ(broker->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &two, &result, nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    // Passes just the valid integer, so the refusal comes from the count of one and not from a
    // type.
    DISPPARAMS one{&args[1], nullptr, 1, 0};
    EXPECT_EQ(broker->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(broker->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(broker->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), E_POINTER);
    // Frees the string held by args[0]; args[1] holds a plain integer and owns nothing.
    VariantClear(&args[0]);
}

} // namespace

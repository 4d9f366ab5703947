#pragma once
// Events and their handlers. An event type is identified by its name, registered on
// first use; emitting calls the handlers of that type in registration order.
#include "fbx/core/KFbxProperty.h"

#include <functional>
#include <memory>
#include <vector>

namespace fbx {

class KFbxDocument;

// Process-wide number of an event type name.
int FbxEventTypeId(const char* name);

class KFbxEventBase {
public:
    virtual ~KFbxEventBase() = default;
    virtual int GetTypeId() const = 0;
    virtual const char* GetEventName() const = 0;
};

template <class T>
class KFbxEvent : public KFbxEventBase {
public:
    static int GetStaticTypeId() {
        static const int id = FbxEventTypeId(T::StaticEventName());
        return id;
    }
    int GetTypeId() const override { return GetStaticTypeId(); }
    const char* GetEventName() const override { return T::StaticEventName(); }
};

// Sent to an object's handlers when one of its property values was set.
class KFbxObjectPropertyChanged : public KFbxEvent<KFbxObjectPropertyChanged> {
public:
    explicit KFbxObjectPropertyChanged(const KFbxProperty& p) : mProperty(p) {}
    static const char* StaticEventName() { return "KFbxObjectPropertyChanged"; }
    KFbxProperty mProperty;
};

// Events emitted on a document around reading and writing it.
template <class T>
class KFbxDocumentEventT : public KFbxEvent<T> {
public:
    explicit KFbxDocumentEventT(KFbxDocument* document) : mDocument(document) {}
    KFbxDocument* mDocument;
};
class KFbxEventPreImport : public KFbxDocumentEventT<KFbxEventPreImport> {
public:
    using KFbxDocumentEventT::KFbxDocumentEventT;
    static const char* StaticEventName() { return "KFbxEventPreImport"; }
};
class KFbxEventPostImport : public KFbxDocumentEventT<KFbxEventPostImport> {
public:
    using KFbxDocumentEventT::KFbxDocumentEventT;
    static const char* StaticEventName() { return "KFbxEventPostImport"; }
};
class KFbxEventPreExport : public KFbxDocumentEventT<KFbxEventPreExport> {
public:
    using KFbxDocumentEventT::KFbxDocumentEventT;
    static const char* StaticEventName() { return "KFbxEventPreExport"; }
};
class KFbxEventPostExport : public KFbxDocumentEventT<KFbxEventPostExport> {
public:
    using KFbxDocumentEventT::KFbxDocumentEventT;
    static const char* StaticEventName() { return "KFbxEventPostExport"; }
};

using KFbxEventHandler = std::function<void(const KFbxEventBase&)>;

// Handler list of one emitter (allocated on first use).
class KFbxEmitter {
public:
    // Returns a handle for RemoveEventHandler (> 0).
    int AddEventHandler(int eventTypeId, KFbxEventHandler handler);
    template <class TEvent>
    int AddEventHandler(std::function<void(const TEvent&)> handler) {
        return AddEventHandler(TEvent::GetStaticTypeId(), [h = std::move(handler)](const KFbxEventBase& e) {
            h(static_cast<const TEvent&>(e));
        });
    }
    bool RemoveEventHandler(int handle);
    void Emit(const KFbxEventBase& event) const;
    bool HasHandlers() const { return mHandlers && !mHandlers->empty(); }

private:
    struct Entry {
        int handle;
        int type;
        KFbxEventHandler fn;
    };
    std::unique_ptr<std::vector<Entry>> mHandlers;
    int mNext = 0;
};

}  // namespace fbx

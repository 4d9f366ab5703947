#pragma once
// Small FBX 7 files written with the record writer, and a read through the importer.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

namespace r7test {

// The whole content of a file ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `s` through the exporter with a fixed creation time, so that two
// writes can be compared byte for byte; `error` gets the exporter's text.
inline bool ExportFixedTime(fbx::KFbxSdkManager* m, fbx::KFbxScene* s, const std::string& path, bool ascii,
                            std::string* error) {
    fbx::KFbxExporter* e = fbx::KFbxExporter::Create(m, "");
    bool ok = e->Initialize(path.c_str(), ascii ? 1 : 0);
    fbx::KFbxFileHeaderInfo* hi = e->GetFileHeaderInfo();
    hi->mCreationTimeStampPresent = true;
    hi->mYear = 2021;
    hi->mMonth = hi->mDay = 1;
    ok = ok && e->Export(s);
    if (error) *error = e->GetLastErrorString();
    e->Destroy();
    return ok;
}

inline std::string TempDir() {
    std::string d = std::string(KORU_BINARY_DIR) + "/test_reader7_tmp";
    std::filesystem::create_directories(d);
    return d;
}

// A "P" record with any mix of int, double and string values.
inline void PValue(fbx::KFbx& f, int v) { f.FieldWriteI(v); }
inline void PValue(fbx::KFbx& f, double v) { f.FieldWriteD(v); }
inline void PValue(fbx::KFbx& f, const char* v) { f.FieldWriteS(v); }
inline void PValue(fbx::KFbx& f, long long v) { f.FieldWriteLL(v); }
template <class... V>
void P(fbx::KFbx& f, const char* name, const char* type, const char* dt, const char* flags, V... values) {
    f.FieldWriteBegin("P");
    f.FieldWriteS(name);
    f.FieldWriteS(type);
    f.FieldWriteS(dt);
    f.FieldWriteS(flags);
    (PValue(f, values), ...);
    f.FieldWriteEnd();
}
inline void Block(fbx::KFbx& f, const char* name, const std::function<void()>& body) {
    f.FieldWriteBegin(name);
    f.FieldWriteBlockBegin();
    body();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}
inline void Props(fbx::KFbx& f, const std::function<void()>& body) { Block(f, "Properties70", body); }
// Object record: id, "Class::name", subtype and a body.
inline void Object(fbx::KFbx& f, const char* type, long long id, const std::string& name, const char* sub,
                   const std::function<void()>& body) {
    f.FieldWriteBegin(type);
    f.FieldWriteLL(id);
    f.FieldWriteS((std::string(type) + "::" + name).c_str());
    f.FieldWriteS(sub);
    f.FieldWriteBlockBegin();
    body();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}
inline void ObjectType(fbx::KFbx& f, const char* type, int count, const std::function<void()>& templ = {}) {
    f.FieldWriteBegin("ObjectType");
    f.FieldWriteS(type);
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Count", count);
    if (templ) templ();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}
inline void C(fbx::KFbx& f, const char* kind, long long a, long long b, const char* prop = nullptr) {
    f.FieldWriteBegin("C");
    f.FieldWriteS(kind);
    f.FieldWriteLL(a);
    f.FieldWriteLL(b);
    if (prop) f.FieldWriteS(prop);
    f.FieldWriteEnd();
}

struct Doc {
    std::function<void(fbx::KFbx&)> definitions;  // ObjectType records
    std::function<void(fbx::KFbx&)> objects;
    std::function<void(fbx::KFbx&)> connections;
    std::function<void(fbx::KFbx&)> extra;  // more top-level records
};

// Writes the document to TempDir()/name; returns the path ("" on failure).
inline std::string Write(const std::string& name, const Doc& d, bool binary = true, int version = 7400) {
    const std::string path = TempDir() + "/" + name;
    fbx::KFbx f;
    f.SetFbx7Support(true);
    if (!f.ProjectCreate(path.c_str(), false, version, binary) || !f.ProjectWriteHeader(nullptr)) return "";
    Block(f, "GlobalSettings", [&] {
        f.FieldWriteI("Version", 1000);
        Props(f, [&] { P(f, "UnitScaleFactor", "double", "Number", "", 2.5); });
    });
    Block(f, "Definitions", [&] {
        f.FieldWriteI("Version", 100);
        if (d.definitions) d.definitions(f);
    });
    Block(f, "Objects", [&] {
        if (d.objects) d.objects(f);
    });
    Block(f, "Connections", [&] {
        if (d.connections) d.connections(f);
    });
    if (d.extra) d.extra(f);
    return f.ProjectClose() ? path : "";
}

// Imports `path` into a fresh scene of `m`; returns the scene or nullptr with `error` set.
inline fbx::KFbxScene* Import(fbx::KFbxSdkManager* m, const std::string& path, std::string* error = nullptr) {
    fbx::KFbxImporter* imp = fbx::KFbxImporter::Create(m, "");
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
    const bool ok = imp->Initialize(path.c_str()) && imp->Import(scene);
    if (!ok && error) *error = imp->GetLastErrorString();
    imp->Destroy();
    return ok ? scene : nullptr;
}

}  // namespace r7test

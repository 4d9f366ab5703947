#pragma once
// Helpers shared by the export tests: a private temporary folder, captured
// host notifications, and the export traversal run into an in-memory scene.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "../../temp_dir.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "koru/Notify.h"
#include "plugin/export/WriterNodeVisitor.h"

namespace exporttest {

class TempDir : public tmptest::TempDir {
public:
    TempDir() : tmptest::TempDir("koru-export") {}
};

class CapturedNotify {
public:
    explicit CapturedNotify(koru::NotifySeverity level = koru::NOTICE) : _level(koru::getNotifyLevel())
    {
        koru::setNotifyLevel(level);
        koru::setNotifyStream(&text);
    }
    ~CapturedNotify()
    {
        koru::setNotifyStream(nullptr);
        koru::setNotifyLevel(_level);
    }
    std::string str() const { return text.str(); }
    bool contains(const std::string& s) const { return text.str().find(s) != std::string::npos; }
    std::ostringstream text;

private:
    koru::NotifySeverity _level;
};

// The export traversal of one graph into a fresh scene; the manager (and
// every document object) goes with this object.
struct Exported {
    explicit Exported(const std::string& outputFile, const std::string& sourceDirectory = "")
    {
        manager = fbx::KFbxSdkManager::Create();
        scene = fbx::KFbxScene::Create(manager, "");
        visitor = new pluginfbx::WriterNodeVisitor(*scene, *manager, outputFile, nullptr, sourceDirectory);
    }
    Exported(koru::Node& root, const std::string& outputFile, const std::string& sourceDirectory = "")
        : Exported(outputFile, sourceDirectory)
    {
        // Delegated construction: should the traversal throw, the destructor
        // runs and takes the manager with it.
        root.accept(*visitor);
    }
    ~Exported()
    {
        visitor = nullptr;
        manager->Destroy();
    }
    Exported(const Exported&) = delete;
    Exported& operator=(const Exported&) = delete;

    fbx::KFbxSdkManager* manager = nullptr;
    fbx::KFbxScene* scene = nullptr;
    koru::ref_ptr<pluginfbx::WriterNodeVisitor> visitor;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace exporttest

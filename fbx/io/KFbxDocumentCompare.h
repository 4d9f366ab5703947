#pragma once
// Document comparison: walks two documents and lists every difference in what
// they hold, so that a written and re-read file can be checked against the
// document it came from, and so that `fbxinfo --diff A B` can say what changed
// between two files.
//
// Objects are matched by class, name and position among the objects of that
// class and name in document order (file ids are never compared: they are the
// writer's choice); objects of documents nested in a document are matched
// within their own document. Per matched object it compares the class, name,
// type name, flags, the object a reference clone references, every property
// (value, data type, flags, enumeration names, limits), its sources in
// connection order (objects and properties, on the
// object and on each of its properties), and the content that lives outside
// properties: control points, polygons, edges, layers with their elements and
// arrays, shapes, NURBS and patch bodies, cluster indices, weights and stored
// matrices, skin settings, pose nodes, curve keys and extrapolation, texture
// and video file names, node shading and culling; per document, its
// information (text fields, properties but "SrcDocumentUrl", thumbnail). (A document's take list is
// the importer's record of a file's "Takes"; the stacks it describes are
// compared as objects.) Shapes a geometry keeps only in its shape list compare
// as the blend-shape deformer they are written as: one channel per shape, the
// shape its full-weight target, its weight curve on the channel's
// "DeformPercent".
#include <cstddef>
#include <string>
#include <vector>

namespace fbx {

class KFbxDocument;

struct KFbxCompareOptions {
    // Largest absolute difference accepted between two floating-point values
    // (0: they must be equal; NaN equals NaN).
    double tolerance = 0.0;
    // Compare the object flag bits (masked by objectFlagMask).
    bool compareObjectFlags = true;
    unsigned objectFlagMask = 0xFFFFFu;
    // Property flags compared: animatable (1), user (2), animated mark (8),
    // not savable (32), hidden (64). FBX 7 files have no letter for "hidden":
    // comparing an FBX 6 file with the FBX 7 file written from it needs 64 off.
    unsigned propertyFlagMask = 1u | 2u | 8u | 32u | 64u;
    // Compare the document information object and the creation-time fields of
    // the header information kept in it.
    bool compareDocumentInfo = true;
    // The order of a document's members follows the writer's grouping of
    // objects, not their meaning: by default members are compared as a set.
    bool memberOrder = false;
    // Stop collecting after this many differences (0: no limit).
    std::size_t maxDifferences = 200;
};

struct KFbxDifference {
    std::string where;   // object key, e.g. "KFbxNode \"Cube\"", then a path inside it
    std::string what;    // what differs, with both values ("A: ..., B: ...")
};

// Every difference between a and b (empty when they hold the same content).
std::vector<KFbxDifference> CompareDocuments(const KFbxDocument& a, const KFbxDocument& b,
                                             const KFbxCompareOptions& options = {});

// One line per difference ("where: what").
std::string FormatDifferences(const std::vector<KFbxDifference>& differences);

}  // namespace fbx

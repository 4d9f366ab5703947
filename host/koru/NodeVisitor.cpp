/*
 * Supplies the default apply chain: an overload casts its argument to the base class and calls
 * apply again, until apply(Node&) traverses. The calls are virtual, so overriding apply(Group&)
 * also catches transforms and light sources whose own overloads are left alone. The cast picks the
 * next overload; without it the function would call itself endlessly.
 */
#include "koru/NodeVisitor.h"

#include "koru/CameraView.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/LightSource.h"
#include "koru/MatrixTransform.h"
#include "koru/PositionAttitudeTransform.h"

namespace koru {

void NodeVisitor::apply(Node& node) { traverse(node); }
void NodeVisitor::apply(Drawable& drawable) { apply(static_cast<Node&>(drawable)); }
void NodeVisitor::apply(Geometry& geometry) { apply(static_cast<Drawable&>(geometry)); }
void NodeVisitor::apply(Geode& node) { apply(static_cast<Node&>(node)); }
void NodeVisitor::apply(Group& node) { apply(static_cast<Node&>(node)); }
void NodeVisitor::apply(Transform& node) { apply(static_cast<Group&>(node)); }
void NodeVisitor::apply(MatrixTransform& node) { apply(static_cast<Transform&>(node)); }
void NodeVisitor::apply(PositionAttitudeTransform& node) { apply(static_cast<Transform&>(node)); }
void NodeVisitor::apply(CameraView& node) { apply(static_cast<Transform&>(node)); }
void NodeVisitor::apply(LightSource& node) { apply(static_cast<Group&>(node)); }

} // namespace koru

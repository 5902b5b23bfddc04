#pragma once

#include "physics/contact_record.h"

class phRigidBody;

// Discrete contacts between two box bodies: the separating axes (three face
// normals of each box and the nine edge crossings) give the normal and the
// depth directly, and the two boxes' sections are clipped as the general
// convex path clips them, so both paths agree on normals, depths and points
// within the general path's tolerance. Normal from b towards a; at most
// capacity records (capacity > 0). Zero when an axis separates the boxes.
//
// kBoxBoxUndecided when two axes of different directions (a face of each
// box resting flat on the other, or a face and an edge crossing) separate
// the boxes equally well within the general search's depth tolerance: which
// of them the contacts follow is the general search's choice, and the
// scenes that rest flat settle on it, so the caller asks that search.
constexpr int kBoxBoxUndecided = -1;
int ContactsBoxBox(phRigidBody* a, phRigidBody* b, phContactRecord* out, int capacity);

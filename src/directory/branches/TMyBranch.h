#pragma once

#include "directory/list/TMyItem.h"

// One node of the branch tree: an entry of the tree's list that holds the nodes
// of its sub-branches. Its Tag is the branch's record number, `kind` is always
// 0 and `email` stays empty; the fields of an item that a branch has no use for
// stay at their defaults. Its objectName is "branch<rec_no>".
class TMyBranch : public TMyItem {
    Q_OBJECT

public:
    using TMyItem::TMyItem;

    // The display order: the row's orderby when the node was built, the
    // priority written by the branch editor after an edit.
    double TagFloat = 0;
};

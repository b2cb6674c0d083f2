#pragma once

#include "platform/ui/View.h"

// The container's own view: it resizes with its parent and has no behaviour of its own.
class SlideBaseView : public ui::View {
public:
    using View::View;
};

// The user interface for game code: canvases, layout rectangles, images, texts, buttons, hits.
#pragma once

#include "platform/button.hpp"
#include "platform/canvas.hpp"
#include "platform/graphic.hpp"
#include "platform/image.hpp"
#include "platform/rect_transform.hpp"
#include "platform/text.hpp"
#include "platform/ui_system.hpp"

// What is seen: materials, renderers, meshes, cameras, lens flares and particle effects.
#pragma once

#include "platform/camera.hpp"
#include "platform/color.hpp"
#include "platform/lens_flare.hpp"
#include "platform/material.hpp"
#include "platform/mesh.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/particle_system.hpp"
#include "platform/renderer.hpp"
#include "platform/texture.hpp"

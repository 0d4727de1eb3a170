// GLSL 3.30 sources of the world passes: lit surfaces, the sky, particles, lens flares.
#pragma once

namespace fw::shaders {

// Shared by the lit surfaces and the particles: sunlight, sky light and fog.
inline constexpr const char* kLighting = R"(
uniform vec3 uSunDirection;   // towards the sun
uniform vec3 uSunColor;
uniform vec3 uSkyColor;       // light from above
uniform vec3 uGroundColor;    // light bounced from below
uniform vec3 uHorizonColor;
uniform vec3 uZenithColor;
uniform vec3 uCameraPosition;
uniform float uFogDensity;    // per metre

vec3 SkyAlong(vec3 dir) {
  float up = clamp(dir.y, -1.0, 1.0);
  vec3 sky = mix(uHorizonColor, uZenithColor, sqrt(max(up, 0.0)));
  return up < 0.0 ? uHorizonColor : sky;
}

vec3 Fogged(vec3 color, vec3 world) {
  float d = length(world - uCameraPosition) * uFogDensity;
  return mix(color, uHorizonColor, 1.0 - exp(-d * d));
}
)";

// Lit surfaces come in two kinds, told apart by SMOOTH (set in front of the sources): matte ones
// take their light and fog per vertex and do one texture look-up per pixel; smooth ones (water,
// polished paint) also work out highlights and the sky's reflection per pixel.
inline constexpr const char* kLitVertexHead = R"(
in vec3 aPosition;
in vec3 aNormal;
in vec2 aUv;
in mat4 aModel;
in vec4 aColor;
in vec4 aEmission;
uniform mat4 uViewProjection;
uniform vec2 uUvOffset;
out vec4 vTint;  // colour times light (and the fog's share taken off, when matte); alpha
out vec3 vAdd;   // emission (and the fog's colour, when matte)
out vec2 vUv;
#if SMOOTH
out float vFog;
out vec3 vWorld;
out vec3 vNormal;
#endif
)";

inline constexpr const char* kLitVertexBody = R"(
void main() {
  vec4 world = aModel * vec4(aPosition, 1.0);
  mat3 m = mat3(aModel);
  // The inverse transpose of rotation times scale, without inverting: divide by each squared scale.
  vec3 s2 = vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2]));
  vec3 normal = m * (aNormal / max(s2, vec3(1e-8)));
  vec3 n = normalize(normal);
  // Sun and sky light per vertex: the surfaces are flat or gently curved, and it spares every pixel.
  vec3 light = mix(uGroundColor, uSkyColor, n.y * 0.5 + 0.5) + uSunColor * max(dot(n, uSunDirection), 0.0);
  // Fog per vertex as well: surfaces are cut small enough that it bends smoothly across them.
  float d = length(world.xyz - uCameraPosition) * uFogDensity;
  float fog = 1.0 - exp(-d * d);
#if SMOOTH
  vTint = vec4(aColor.rgb * light, aColor.a);
  vAdd = aEmission.rgb;
  vFog = fog;
  vWorld = world.xyz;
  vNormal = normal;
#else
  vTint = vec4(aColor.rgb * light * (1.0 - fog), aColor.a);
  vAdd = aEmission.rgb * (1.0 - fog) + uHorizonColor * fog;
#endif
  vUv = aUv + uUvOffset;
  gl_Position = uViewProjection * world;
}
)";

inline constexpr const char* kLitFragmentHead = R"(
in vec4 vTint;
in vec3 vAdd;
in vec2 vUv;
#if SMOOTH
in float vFog;
in vec3 vWorld;
in vec3 vNormal;
#endif
uniform sampler2D uTexture;
uniform bool uHasTexture;
uniform float uSmoothness;
out vec4 oColor;
)";

inline constexpr const char* kLitFragmentBody = R"(
void main() {
  vec4 albedo = texture(uTexture, vUv);
  if (!uHasTexture) {  // the same for the whole draw, so the branch costs nothing
    // Plain surfaces darken towards the edges of their texture square: boxes read as solid and a
    // wheel's hub shows it turning.
    vec2 d = abs(fract(vUv) - 0.5);
    albedo.rgb *= 1.0 - 0.3 * smoothstep(0.38, 0.5, max(d.x, d.y));
  }
  vec3 color = albedo.rgb * vTint.rgb + vAdd;
#if SMOOTH
  vec3 n = normalize(gl_FrontFacing ? vNormal : -vNormal);
  vec3 v = normalize(uCameraPosition - vWorld);
  vec3 h = normalize(v + uSunDirection);
  float power = exp2(10.0 * uSmoothness + 1.0);
  float specular = pow(max(dot(n, h), 0.0), power) * uSmoothness * 1.5;
  float fresnel = pow(1.0 - max(dot(n, v), 0.0), 5.0) * uSmoothness;
  color = mix(color + uSunColor * specular, SkyAlong(reflect(-v, n)), fresnel * 0.6);
  color = mix(color, uHorizonColor, vFog);
#endif
  oColor = vec4(color, albedo.a * vTint.a);
}
)";

// The sky: a dome of directions round the camera from just below the horizon up, on the far plane.
// Below it the clear colour (the horizon's) shows, so pixels under the horizon cost nothing.
inline constexpr const char* kSkyVertex = R"(#version 330 core
in vec3 aPosition;  // a direction
uniform mat4 uViewRotationProjection;
out vec3 vDirection;
void main() {
  vDirection = aPosition;
  vec4 clip = uViewRotationProjection * vec4(aPosition, 1.0);
  gl_Position = clip.xyww;
}
)";

inline constexpr const char* kSkyFragmentHead = R"(#version 330 core
in vec3 vDirection;
out vec4 oColor;
)";

inline constexpr const char* kSkyFragmentBody = R"(
void main() {
  vec3 dir = normalize(vDirection);
  vec3 color = SkyAlong(dir);
  float sun = max(dot(dir, uSunDirection), 0.0);
  float glow = sun * sun;
  glow *= glow;
  color += uSunColor * (smoothstep(0.9994, 0.9997, sun) * 3.0 + glow * glow * 0.2);
  oColor = vec4(color, 1.0);
}
)";

// Particles: camera-facing quads, one instance each: position and size, then colour.
inline constexpr const char* kParticleVertex = R"(#version 330 core
in vec4 aModel;   // xyz position, w size
in vec4 aColor;
uniform mat4 uViewProjection;
uniform vec3 uCameraRight;
uniform vec3 uCameraUp;
out vec2 vCorner;
out vec4 vColor;
out vec3 vWorld;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
  vec3 world = aModel.xyz + (uCameraRight * corner.x + uCameraUp * corner.y) * (aModel.w * 0.5);
  vCorner = corner;
  vColor = aColor;
  vWorld = world;
  gl_Position = uViewProjection * vec4(world, 1.0);
}
)";

inline constexpr const char* kParticleFragmentHead = R"(#version 330 core
in vec2 vCorner;
in vec4 vColor;
in vec3 vWorld;
uniform float uGlow;  // 1: additive light (sparks, fire), 0: lit smoke
out vec4 oColor;
)";

inline constexpr const char* kParticleFragmentBody = R"(
void main() {
  float r = dot(vCorner, vCorner);
  float a = vColor.a * max(0.0, 1.0 - r) * (1.0 - r * 0.5);
  vec3 lit = vColor.rgb * mix(uGroundColor + uSunColor * 0.6, vec3(1.0), uGlow);
  vec3 c = mix(Fogged(lit, vWorld), lit, uGlow);
  // Premultiplied: smoke covers what lies behind it; a flame half covers it and adds its light.
  oColor = vec4(c * a, a * (1.0 - 0.5 * uGlow));
}
)";

// Lens flares: one instance each (position and size, colour with the shown brightness in alpha).
inline constexpr const char* kFlareVertex = R"(#version 330 core
in vec4 aModel;   // xyz position, w size in screen heights
in vec4 aColor;
uniform mat4 uViewProjection;
uniform float uAspect;
out vec2 vCorner;
out vec4 vColor;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
  vec4 clip = uViewProjection * vec4(aModel.xyz, 1.0);
  vCorner = corner;
  vColor = aColor;
  vec2 offset = corner * aModel.w * vec2(1.0 / uAspect, 1.0);
  gl_Position = clip.w > 0.0 ? vec4(clip.xy / clip.w + offset, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
)";

inline constexpr const char* kFlareFragment = R"(#version 330 core
in vec2 vCorner;
in vec4 vColor;
out vec4 oColor;
void main() {
  float r2 = dot(vCorner, vCorner);
  float core = exp(-r2 * 40.0);
  float halo = exp(-r2 * 4.0) * 0.7 * max(0.0, 1.0 - r2);
  float streak = exp(-abs(vCorner.y) * 25.0) * max(0.0, 1.0 - abs(vCorner.x)) * 0.7;
  float k = (core * 1.6 + halo + streak) * vColor.a;
  // A hot white centre in a glow of the lamp's colour.
  oColor = vec4(mix(vColor.rgb, vec3(1.0), core * 0.6) * k, 0.0);
}
)";

}  // namespace fw::shaders

// Shader programs, mesh and texture uploads.
#include "engine/render/gpu_cache.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/log.hpp"

namespace fw::gpu {

namespace {

// Builds shader programs and keeps OpenGL copies of meshes and textures, so everything here needs
// a current context, destructors included. Both caches look an asset up by address, confirm that
// the owner is the same, and upload on a miss. Their entries hold weak references, so they do not
// keep assets alive, and Collect deletes the copies of expired ones. A cached copy is not compared
// with its asset's contents, so later edits to the same object do not reach the GPU.
GLuint Compile(std::string_view name, GLenum kind, std::string_view source) {
  const GLuint shader = glCreateShader(kind);
  const char* text = source.data();
  // The length is passed because a string_view need not end in a null character.
  const auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  std::array<char, 2048> info{};
  glGetShaderInfoLog(shader, static_cast<GLsizei>(info.size()), nullptr, info.data());
  Log::Error("Shader '{}' ({}) does not compile: {}", name, kind == GL_VERTEX_SHADER ? "vertex" : "fragment",
             info.data());
  glDeleteShader(shader);
  return 0;
}

}  // namespace

Program::Program(std::string_view name, std::string_view vertex, std::string_view fragment) {
  const GLuint vs = Compile(name, GL_VERTEX_SHADER, vertex);
  const GLuint fs = Compile(name, GL_FRAGMENT_SHADER, fragment);
  // OpenGL ignores deletion of shader 0, so both can be deleted whichever one failed.
  if (vs == 0 || fs == 0) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    return;
  }
  id_ = glCreateProgram();
  glAttachShader(id_, vs);
  glAttachShader(id_, fs);
  // Attribute locations take effect at link time, so they must be bound before glLinkProgram. The
  // matrix aModel fills four slots from its first.
  glBindAttribLocation(id_, kAttribPosition, "aPosition");
  glBindAttribLocation(id_, kAttribNormal, "aNormal");
  glBindAttribLocation(id_, kAttribUv, "aUv");
  glBindAttribLocation(id_, kAttribModel, "aModel");
  glBindAttribLocation(id_, kAttribColor, "aColor");
  glBindAttribLocation(id_, kAttribEmission, "aEmission");
  glLinkProgram(id_);
  // An attached shader is only marked for deletion here and goes away with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(id_, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return;
  std::array<char, 2048> info{};
  glGetProgramInfoLog(id_, static_cast<GLsizei>(info.size()), nullptr, info.data());
  Log::Error("Shader '{}' does not link: {}", name, info.data());
  glDeleteProgram(id_);
  // Zero makes ok() false and stops the destructor from deleting the program again.
  id_ = 0;
}

Program::~Program() {
  if (id_ != 0) glDeleteProgram(id_);
}

// The source is left at 0, so just one object deletes the program.
Program::Program(Program&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

Program& Program::operator=(Program&& other) noexcept {
  // Without this test, a self-move would delete the program it is meant to keep.
  if (this != &other) {
    if (id_ != 0) glDeleteProgram(id_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

// ---- Meshes ----

namespace {

// One interleaved vertex of eight floats. It is uploaded as raw bytes, so a change here must be
// matched by the attribute pointers in MeshCache::Get.
struct Vertex {
  float position[3];
  float normal[3];
  float uv[2];
};

// Sums the face normals at each vertex and normalises at the end. The cross products keep their
// length, twice the triangle's area, so large faces weigh more. Triangles with an index out of
// range add nothing.
std::vector<Vector3> SmoothNormals(const Mesh& m) {
  std::vector<Vector3> normals(m.vertices.size(), Vector3(0.0f));
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const std::uint32_t a = m.indices[i], b = m.indices[i + 1], c = m.indices[i + 2];
    if (a >= m.vertices.size() || b >= m.vertices.size() || c >= m.vertices.size()) continue;
    // Clockwise fronts in the left-handed frame: (b - a) x (c - a) points out of the face.
    const Vector3 n = Cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  for (Vector3& n : normals) n = Normalized(n);
  return normals;
}

}  // namespace

MeshCache::~MeshCache() {
  for (auto& [key, entry] : entries_) Free(entry.gpu);
}

void MeshCache::Free(GpuMesh& m) {
  if (m.vao != 0) glDeleteVertexArrays(1, &m.vao);
  if (m.vertexBuffer != 0) glDeleteBuffers(1, &m.vertexBuffer);
  if (m.indexBuffer != 0) glDeleteBuffers(1, &m.indexBuffer);
  // Clearing the names keeps a second Free from deleting them again.
  m = {};
}

// The returned pointer survives later insertions, since unordered_map does not move its elements,
// but not the removal of its entry by Collect or by a Get that replaces it.
const GpuMesh* MeshCache::Get(const MeshPtr& mesh) {
  if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3) return nullptr;
  auto it = entries_.find(mesh.get());
  if (it != entries_.end()) {
    // Neither owner ordering before the other means they share one control block. This works even
    // when the old owner has expired, and the entry's weak reference keeps that block from being
    // reused.
    const bool same = !mesh.owner_before(it->second.owner) && !it->second.owner.owner_before(mesh);
    if (same) return &it->second.gpu;
    Free(it->second.gpu);
    entries_.erase(it);
  }
  const Mesh& m = *mesh;
  // The mesh's own normals count only when there is one per vertex; otherwise all of them are
  // recomputed.
  const std::vector<Vector3> computed =
      m.normals.size() == m.vertices.size() ? std::vector<Vector3>{} : SmoothNormals(m);
  const std::vector<Vector3>& normals = computed.empty() ? m.normals : computed;
  std::vector<Vertex> vertices(m.vertices.size());
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    const Vector3& p = m.vertices[i];
    const Vector3& n = normals[i];
    const Vector2 uv = i < m.uvs.size() ? m.uvs[i] : Vector2(0.0f);
    vertices[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {uv.x, uv.y}};
  }
  // Out-of-range indices would read past the buffer on the GPU: they point at vertex 0 instead.
  std::vector<std::uint32_t> indices(m.indices.begin(),
                                     m.indices.end() - static_cast<long>(m.indices.size() % 3));
  // The copy has already dropped an incomplete last triangle: 7 indices become 6.
  for (std::uint32_t& i : indices) {
    if (i >= m.vertices.size()) i = 0;
  }

  GpuMesh g;
  glGenVertexArrays(1, &g.vao);
  glBindVertexArray(g.vao);
  glGenBuffers(1, &g.vertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, g.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
               GL_STATIC_DRAW);
  glGenBuffers(1, &g.indexBuffer);
  // The vertex array records this binding, so the index buffer must be bound while the array is.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
               indices.data(), GL_STATIC_DRAW);
  const auto stride = static_cast<GLsizei>(sizeof(Vertex));
  glEnableVertexAttribArray(kAttribPosition);
  glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, BufferOffset(0));
  glEnableVertexAttribArray(kAttribNormal);
  glVertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, stride, BufferOffset(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(kAttribUv);
  glVertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, stride, BufferOffset(offsetof(Vertex, uv)));
  // A divisor of 1 advances these slots once per instance instead of once per vertex.
  for (GLuint a = kAttribModel; a <= kAttribEmission; ++a) {
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
  }
  glBindVertexArray(0);
  g.indexCount = static_cast<GLsizei>(indices.size());
  auto [pos, inserted] = entries_.emplace(mesh.get(), Entry{mesh, g});
  (void)inserted;
  return &pos->second.gpu;
}

void MeshCache::Collect() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner.expired()) {
      Free(it->second.gpu);
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- Textures ----

GLuint UploadTexture(const Texture& texture, bool mipmaps) {
  const auto w = static_cast<std::size_t>(texture.width);
  const auto h = static_cast<std::size_t>(texture.height);
  std::vector<std::uint8_t> flipped(texture.pixels.size());
  // OpenGL takes the first row as the bottom one, so the rows are reversed: with a height of 4,
  // row 0 comes from source row 3. The pixel array must hold width * height * 4 bytes.
  for (std::size_t y = 0; y < h; ++y) {
    std::copy_n(texture.pixels.begin() + static_cast<long>((h - 1 - y) * w * 4), w * 4,
                flipped.begin() + static_cast<long>(y * w * 4));
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.width, texture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               flipped.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (mipmaps) {
    glGenerateMipmap(GL_TEXTURE_2D);
    // One mip level per sample: a software rasteriser pays dearly for blending two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  } else {
    // The default filter expects mipmaps, and a texture without them would be incomplete and not
    // sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

namespace {
std::shared_ptr<Texture> Checker() {
  auto t = std::make_shared<Texture>();
  t->name = "Missing texture";
  t->width = 8;
  t->height = 8;
  t->pixels.resize(std::size_t{8} * 8 * 4);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Halving the coordinates makes squares of 2 by 2 pixels: (1, 0) gives 0, grey, and (2, 0)
      // gives 1, magenta.
      const bool odd = ((x / 2) + (y / 2)) % 2 != 0;
      std::uint8_t* p = &t->pixels[static_cast<std::size_t>(y * 8 + x) * 4];
      p[0] = odd ? 255 : 90;
      p[1] = odd ? 0 : 90;
      p[2] = odd ? 255 : 90;
      p[3] = 255;
    }
  }
  return t;
}
}  // namespace

// These two textures stay outside entries_, so Collect cannot free them and the destructor deletes
// them itself.
TextureCache::TextureCache() {
  white_ = UploadTexture(*Texture::Filled("White", 1, 1, kWhite), false);
  fallback_ = UploadTexture(*Checker(), false);
  glBindTexture(GL_TEXTURE_2D, fallback_);
  // Nearest filtering keeps the edges of the check sharp when magnified.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
}

TextureCache::~TextureCache() {
  for (auto& [key, entry] : entries_) glDeleteTextures(1, &entry.id);
  glDeleteTextures(1, &white_);
  glDeleteTextures(1, &fallback_);
}

GLuint TextureCache::Get(const TexturePtr& texture) {
  if (!texture) return white_;
  // An invalid texture gets no entry, so it is uploaded on the first Get after it becomes valid.
  if (!texture->valid()) return fallback_;
  auto it = entries_.find(texture.get());
  if (it != entries_.end()) {
    const bool same = !texture.owner_before(it->second.owner) && !it->second.owner.owner_before(texture);
    if (same) return it->second.id;
    // The address now belongs to another texture, so the old copy goes before the new upload takes
    // its key.
    glDeleteTextures(1, &it->second.id);
    entries_.erase(it);
  }
  const GLuint id = UploadTexture(*texture, true);
  entries_.emplace(texture.get(), Entry{texture, id});
  return id;
}

// Names handed out earlier for expired textures are dead after this call, so fetch them again
// through Get.
void TextureCache::Collect() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner.expired()) {
      glDeleteTextures(1, &it->second.id);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace fw::gpu

// The hand-written baseline of the whole-client benchmark: no client code, only
// Xlib and the graphics library. One window at the scene's size, one atlas texture,
// one vertex buffer rebuilt from the CPU each frame with the scene's textured quads
// and glyph quads, drawn with alpha blending in one call and swapped. Built twice:
// EGL with OpenGL ES 3, and (VELMORA_OPENGL) GLX with desktop OpenGL through GLEW.
// Runs until it is killed; says "loop ready" once its first frame is shown.
//   handloop <map> <bars> <interface> <pictures> <glyphs> <swap interval>
// Before Xlib: its macros (None) would clash with the wire headers' names.
#include "busyscene.h"

#ifdef VELMORA_OPENGL
#include <GL/glew.h>
#include <GL/glx.h>
#else
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#endif
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Vertex
{
    float x, y, u, v;
    uint8_t rgba[4];
};

constexpr int AtlasSize = 512;
constexpr size_t ChunkVertices = 256 * 6;

#ifdef VELMORA_OPENGL
const char* const VertexSource = R"(#version 120
attribute vec2 aPos; attribute vec2 aUv; attribute vec4 aColor;
uniform vec2 uScreen; varying vec2 vUv; varying vec4 vColor;
void main() { vUv = aUv; vColor = aColor;
  gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0); })";
const char* const FragmentSource = R"(#version 120
uniform sampler2D uAtlas; varying vec2 vUv; varying vec4 vColor;
void main() { gl_FragColor = texture2D(uAtlas, vUv) * vColor; })";
#else
const char* const VertexSource = R"(#version 300 es
in vec2 aPos; in vec2 aUv; in vec4 aColor;
uniform vec2 uScreen; out vec2 vUv; out vec4 vColor;
void main() { vUv = aUv; vColor = aColor;
  gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0); })";
const char* const FragmentSource = R"(#version 300 es
precision mediump float;
uniform sampler2D uAtlas; in vec2 vUv; in vec4 vColor; out vec4 fragColor;
void main() { fragColor = texture(uAtlas, vUv) * vColor; })";
#endif

GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "handloop: shader: %s\n", log);
        std::exit(1);
    }
    return shader;
}

// Sprites in the top half (32 x 32 cells, opaque blocks with clear borders),
// glyphs in the bottom half (8 x 16 cells, soft-edged strokes).
std::vector<uint8_t> atlasPixels()
{
    std::vector<uint8_t> p(size_t(AtlasSize) * AtlasSize * 4);
    for (int y = 0; y < AtlasSize; ++y)
        for (int x = 0; x < AtlasSize; ++x) {
            uint8_t* px = &p[(size_t(y) * AtlasSize + x) * 4];
            px[0] = uint8_t(x * 3);
            px[1] = uint8_t(y * 5);
            px[2] = uint8_t(x ^ y);
            if (y < AtlasSize / 2)
                px[3] = (x % 32 >= 4 && x % 32 < 28 && y % 32 >= 4) ? 255 : 0;
            else
                px[3] = ((x % 8) == 3 || (y % 16) == 8) ? 255 : ((x + y) % 3 == 0 ? 96 : 0);
        }
    return p;
}

void quad(std::vector<Vertex>& out, float x, float y, float w, float h, float u, float v, float uw, float vh,
          const uint8_t* rgba)
{
    const Vertex a{x, y, u, v, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    const Vertex b{x + w, y, u + uw, v, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    const Vertex c{x, y + h, u, v + vh, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    const Vertex d{x + w, y + h, u + uw, v + vh, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
    out.push_back(b);
    out.push_back(d);
    out.push_back(c);
}

// One frame's quads, laid out like the game screen: the map's things at their own
// 32-pixel size (the client draws them so, into the map's picture), the map picture
// and the light once over the whole panel, the bars at the creatures, the interface
// beside the map, and the glyphs of names, rising texts and console. `t` moves what
// walks and rises.
void buildFrame(std::vector<Vertex>& out, const busyscene::FrameQuads& q, int t)
{
    out.clear();
    const float cell = 32.0f / AtlasSize;
    const float glyphW = 8.0f / AtlasSize, glyphH = 16.0f / AtlasSize;
    static const uint8_t white[4] = {255, 255, 255, 255};
    static const uint8_t light[4] = {255, 200, 120, 160};
    const float panelW = 1280 - 220 - 8, panelH = 720 - 160 - 8;
    const int squares = busyscene::VisibleWidth * busyscene::VisibleHeight;
    for (int i = 0; i < q.map; ++i) {
        const int square = (i + (i / squares) * 7) % squares;
        const float x = 4 + float(square % busyscene::VisibleWidth) * 32;
        const float y = 4 + float(square / busyscene::VisibleWidth) * 32;
        quad(out, x, y, 32, 32, float(i % 16) * cell, float((i / 16) % 8) * cell, cell, cell, white);
    }
    for (int i = 0; i < q.pictures; ++i)
        quad(out, 4, 4, panelW, panelH, i ? 0.5f : 0, 0, 0.5f, 0.5f, i ? light : white);
    for (int i = 0; i < q.bars; ++i) {
        const float x = 4 + float((i * 71 + t) % int(panelW - 30)), y = 4 + float((i * 53) % int(panelH - 10));
        quad(out, x, y, 27, 4, 0.25f, 0.125f, cell / 4, cell / 8, white);
    }
    // The side panel and the console under the map, in strips.
    for (int i = 0; i < q.interface; ++i) {
        if (i % 2 == 0)
            quad(out, panelW + 8, float(i / 2) * 720 / float((q.interface + 1) / 2), 220, 720 / float((q.interface + 1) / 2),
                 0.75f, 0.25f, cell, cell, white);
        else
            quad(out, float(i / 2) * panelW / float(q.interface / 2), panelH + 8, panelW / float(q.interface / 2), 160,
                 0.75f, 0.375f, cell, cell, white);
    }
    for (int i = 0; i < q.glyphs; ++i) {
        const int line = i / 40;
        const float x = 10 + float((i % 40) * 8 + (line % 3) * 330);
        const float y = line < 20 ? 10 + float((line * 17 + t) % 520) : 570 + float((line - 20) % 9) * 16;
        quad(out, x, y, 8, 16, float(i % 64) * glyphW, 0.5f + float((i / 64) % 16) * glyphH, glyphW, glyphH, white);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s <map> <bars> <interface> <pictures> <glyphs> <swap interval>\n", argv[0]);
        return 2;
    }
    busyscene::FrameQuads quads;
    quads.map = std::atoi(argv[1]);
    quads.bars = std::atoi(argv[2]);
    quads.interface = std::atoi(argv[3]);
    quads.pictures = std::atoi(argv[4]);
    quads.glyphs = std::atoi(argv[5]);
    const int interval = std::atoi(argv[6]);
    const int width = busyscene::WindowWidth, height = busyscene::WindowHeight;

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "handloop: no X display\n");
        return 1;
    }
#ifdef VELMORA_OPENGL
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (!visual) {
        std::fprintf(stderr, "handloop: no GLX visual\n");
        return 1;
    }
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
    wa.event_mask = StructureNotifyMask;
    const Window window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, width, height, 0,
                                        visual->depth, InputOutput, visual->visual, CWColormap | CWEventMask, &wa);
#else
    XSetWindowAttributes wa{};
    wa.event_mask = StructureNotifyMask;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWEventMask, &wa);
#endif
    XMapWindow(display, window);
    for (XEvent e;;) {
        XNextEvent(display, &e);
        if (e.type == MapNotify)
            break;
    }

#ifdef VELMORA_OPENGL
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, window, context);
    glewInit();
    using SwapInterval = void (*)(Display*, GLXDrawable, int);
    if (auto swapInterval = reinterpret_cast<SwapInterval>(
            glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
        swapInterval(display, window, interval);
#else
    EGLDisplay egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
    eglInitialize(egl, nullptr, nullptr);
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                       EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                                       EGL_NONE};
    EGLConfig config{};
    EGLint configs = 0;
    if (!eglChooseConfig(egl, configAttributes, &config, 1, &configs) || configs < 1) {
        std::fprintf(stderr, "handloop: no EGL config\n");
        return 1;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttributes);
    EGLSurface surface = eglCreateWindowSurface(egl, config, static_cast<EGLNativeWindowType>(window), nullptr);
    if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE || !eglMakeCurrent(egl, surface, surface, context)) {
        std::fprintf(stderr, "handloop: no EGL context\n");
        return 1;
    }
    eglSwapInterval(egl, interval);
#endif

    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, VertexSource));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, FragmentSource));
    glBindAttribLocation(program, 0, "aPos");
    glBindAttribLocation(program, 1, "aUv");
    glBindAttribLocation(program, 2, "aColor");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "uScreen"), float(width), float(height));
    glUniform1i(glGetUniformLocation(program, "uAtlas"), 0);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<uint8_t> pixels = atlasPixels();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, AtlasSize, AtlasSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

#ifndef VELMORA_OPENGL
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
#endif
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, width, height);

    std::vector<Vertex> vertices;
    vertices.reserve(size_t(quads.sprites() + quads.glyphs) * 6);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.capacity() * sizeof(Vertex)), nullptr, GL_STREAM_DRAW);
    for (int t = 0;; ++t) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
        }
        buildFrame(vertices, quads, t);
        glClearColor(0.05f, 0.06f, 0.09f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The buffer's storage is made once; each frame rewrites it (new storage each
        // frame costs the software driver a fresh allocation of its size).
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data());
        // In draws of a few hundred quads: one draw of thousands makes the software
        // driver take and give back a large block of memory every frame.
        for (size_t first = 0; first < vertices.size(); first += ChunkVertices)
            glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(std::min(ChunkVertices, vertices.size() - first)));
#ifdef VELMORA_OPENGL
        glXSwapBuffers(display, window);
#else
        eglSwapBuffers(egl, surface);
#endif
        if (t == 0) {
            std::printf("loop ready\n");
            std::fflush(stdout);
        }
    }
}

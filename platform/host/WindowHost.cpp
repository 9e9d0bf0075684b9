/*
 * Shows the application in an SDL window by polling. run() posts a repeating tick on the main run
 * loop; each tick calls pumpOnce(), which drains SDL's event queue, turns pixels into points by
 * dividing by mScale, hands touches and text to the key window, and calls redraw() if the renderer
 * asks for it. redraw() draws the screen into a memory surface and copies that through a streaming
 * texture to the window. open() has to succeed before either run() or pumpOnce() is used, since it
 * settles the scale and creates the window.
 */
#include "platform/host/WindowHost.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/PictureScale.h"
#include "platform/graphics/Surface.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/Window.h"
#include "platform/media/MediaLibraries.h"

namespace host {

// Lets the class declaration hold the surface through a forward-declared type, without the
// graphics header.
struct WindowSurfaceHolder {
    std::shared_ptr<gfx::Surface> surface;
};

WindowHost::WindowHost(double scale) : mScale(scale), mSurface(std::make_shared<WindowSurfaceHolder>()) {}

// Goes from the dependent object to its owner: texture, renderer, window, then the video
// subsystem. When open() failed, mWindow is null and the subsystem is left alone here, because
// open() has already given it back.
WindowHost::~WindowHost() {
    if (mTexture) KV_SDL(SDL_DestroyTexture)(static_cast<SDL_Texture*>(mTexture));
    if (mRenderer) KV_SDL(SDL_DestroyRenderer)(static_cast<SDL_Renderer*>(mRenderer));
    if (mWindow) {
        KV_SDL(SDL_DestroyWindow)(static_cast<SDL_Window*>(mWindow));
        KV_SDL(SDL_StopTextInput)();
        KV_SDL(SDL_QuitSubSystem)(SDL_INIT_VIDEO);
    }
}

bool WindowHost::open() {
    if (!media::sdlLibrary().available()) {
        KV_LOG("no window: SDL2 is not installed");
        return false;
    }
    // The frame is drawn by cairo and only copied to the window, which SDL's software renderer
    // does through the X server's shared memory. Left to itself SDL picks OpenGL, and on a machine
    // without a graphics driver that loads a shader compiler at every start (most of the time to
    // the first frame). Default priority: SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in
    // the environment still choose otherwise.
    KV_SDL(SDL_SetHintWithPriority)(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    KV_SDL(SDL_SetHintWithPriority)(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (KV_SDL(SDL_InitSubSystem)(SDL_INIT_VIDEO) != 0) {
        KV_LOG("no display: %s", KV_SDL(SDL_GetError)());
        return false;
    }
    // A scale of 0 or less is settled from the first display: 192 dots per inch gives 2, 96 gives
    // 1, and so does a display that cannot report its density.
    if (mScale <= 0) {
        float ddpi = 0;
        mScale = KV_SDL(SDL_GetDisplayDPI)(0, &ddpi, nullptr, nullptr) == 0 && ddpi > 150 ? 2 : 1;
    }
    gfx::setPictureResourceScale(mScale);
    // The window is sized in pixels: 320 x 480 points at scale 2 make 640 x 960.
    const int w = int(ui::kScreenWidth * mScale), h = int(ui::kScreenHeight * mScale);
    SDL_Window* win = KV_SDL(SDL_CreateWindow)("Kalverno", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    if (!win) {
        KV_LOG("cannot open a window: %s", KV_SDL(SDL_GetError)());
        KV_SDL(SDL_QuitSubSystem)(SDL_INIT_VIDEO);
        return false;
    }
    mWindow = win;
    SDL_Renderer* r = KV_SDL(SDL_CreateRenderer)(win, -1, 0);
    // If the hinted choice fails, software is asked for by name. If that fails too, open() still
    // succeeds: redraw() fills the surface but presents nothing.
    if (!r) r = KV_SDL(SDL_CreateRenderer)(win, -1, SDL_RENDERER_SOFTWARE);
    mRenderer = r;
    if (r) mTexture = KV_SDL(SDL_CreateTexture)(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    mSurface->surface = gfx::Surface::create(w, h);
    KV_SDL(SDL_StartTextInput)();
    // A person is at this window: open-in requests show their menu instead of being recorded only.
    ui::DocumentInteractionController::setPresentsMenus(true);
    // Makes the first pumpOnce() draw, though nothing has changed yet.
    ui::Renderer::markDirty();
    return true;
}

// Reflects through the centre: on a 320 x 480 screen, (100, 100) becomes (220, 380). Applying it
// twice gives the first point back.
ui::Point WindowHost::mirrored(ui::Point p) const {
    const ui::Size screen = ui::Renderer::screenSize();
    return {screen.width - p.x, screen.height - p.y};
}

void WindowHost::redraw() {
    // The window follows the screen when it turns (320 x 480 or 480 x 320 points).
    const ui::Size screen = ui::Renderer::screenSize();
    const int w = int(screen.width * mScale), h = int(screen.height * mScale);
    // Window, texture and surface change size together, so the copy below stays one pixel to one
    // pixel. A turn at scale 2 goes from 640 x 960 to 960 x 640.
    if (!mSurface->surface || mSurface->surface->width() != w || mSurface->surface->height() != h) {
        KV_SDL(SDL_SetWindowSize)(static_cast<SDL_Window*>(mWindow), w, h);
        if (mTexture) KV_SDL(SDL_DestroyTexture)(static_cast<SDL_Texture*>(mTexture));
        mTexture = mRenderer ? KV_SDL(SDL_CreateTexture)(static_cast<SDL_Renderer*>(mRenderer), SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_STREAMING, w, h)
                             : nullptr;
        mSurface->surface = gfx::Surface::create(w, h);
    }
    auto& s = *mSurface->surface;
    ui::Renderer::renderScreenInto(s, mScale);
    ui::Renderer::clearDirty();
    if (mTexture && mRenderer) {
        // The surface's own stride is passed as the pitch, as its rows may be longer than w * 4
        // bytes.
        KV_SDL(SDL_UpdateTexture)(static_cast<SDL_Texture*>(mTexture), nullptr, s.data(), s.stride());
        KV_SDL(SDL_RenderClear)(static_cast<SDL_Renderer*>(mRenderer));
        KV_SDL(SDL_RenderCopy)(static_cast<SDL_Renderer*>(mRenderer), static_cast<SDL_Texture*>(mTexture), nullptr, nullptr);
        KV_SDL(SDL_RenderPresent)(static_cast<SDL_Renderer*>(mRenderer));
    }
}

// The key window is looked up once for the pass, so the events drained in it go to that same
// window even if a handler makes another one key. The queue is emptied before drawing, so several
// mouse moves cost one redraw.
bool WindowHost::pumpOnce() {
    auto& app = ui::Application::shared();
    auto window = app.keyWindow();
    SDL_Event e;
    while (KV_SDL(SDL_PollEvent)(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                mClosed = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && window) {
                    // Moves and the release are forwarded only after a press was, so a drag that
                    // began elsewhere sends no stray touches.
                    mMouseDown = true;
                    const ui::Point p{e.button.x / mScale, e.button.y / mScale};
                    // Ctrl (or Alt) held: a second finger mirrored about the screen's centre.
                    mTwoFingers = (KV_SDL(SDL_GetModState)() & (KMOD_CTRL | KMOD_ALT)) != 0;
                    window->sendTouch(ui::TouchPhase::Began, p, 0);
                    if (mTwoFingers) window->sendTouch(ui::TouchPhase::Began, mirrored(p), 1);
                }
                break;
            case SDL_MOUSEMOTION:
                if (mMouseDown && window) {
                    const ui::Point p{e.motion.x / mScale, e.motion.y / mScale};
                    // Both fingers go in one call, so the window gets the pinch as a single step
                    // and not as two half-moves.
                    if (mTwoFingers) window->sendMoves({{0, p}, {1, mirrored(p)}});
                    else window->sendTouch(ui::TouchPhase::Moved, p);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && mMouseDown && window) {
                    mMouseDown = false;
                    const ui::Point p{e.button.x / mScale, e.button.y / mScale};
                    // The second finger is lifted before the first, the reverse of the press.
                    if (mTwoFingers) window->sendTouch(ui::TouchPhase::Ended, mirrored(p), 1);
                    mTwoFingers = false;
                    window->sendTouch(ui::TouchPhase::Ended, p, 0);
                }
                break;
            case SDL_TEXTINPUT:
                // Printable characters arrive here already composed by the keyboard layout; the
                // key-down case handles just the keys that produce no text event.
                if (window) window->sendText(e.text.text);
                break;
            case SDL_KEYDOWN:
                if (!window) break;
                // Ctrl+Left and Ctrl+Right turn the device a quarter turn.
                if ((e.key.keysym.mod & KMOD_CTRL) && (e.key.keysym.sym == SDLK_LEFT || e.key.keysym.sym == SDLK_RIGHT)) {
                    const int o = ui::Device::current().orientation();
                    const bool left = e.key.keysym.sym == SDLK_LEFT;
                    // Portrait, landscape 3, upside down, landscape 4, around.
                    static const int ring[4] = {1, 3, 2, 4};
                    int i = 0;
                    while (i < 4 && ring[i] != o) ++i;
                    // An orientation outside the ring is treated as portrait.
                    if (i == 4) i = 0;
                    // Adding 3 modulo 4 steps back by one without going negative. From portrait (i
                    // = 0), left gives ring[1] = 3 and right gives ring[3] = 4.
                    ui::Device::current().setOrientation(ring[(i + (left ? 1 : 3)) % 4]);
                } else if (e.key.keysym.sym == SDLK_BACKSPACE) window->sendBackspace();
                else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) window->sendText("\n");
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) app.sendLifecycle(ui::LifecycleEvent::Background);
                else if (e.window.event == SDL_WINDOWEVENT_RESTORED) app.sendLifecycle(ui::LifecycleEvent::Foreground);
                else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) ui::Renderer::markDirty();
                break;
            default: break;
        }
    }
    // Handled once the queue is empty, so events queued with the quit are still delivered. mClosed
    // stays set, and a further call would send terminate again; callers stop at the first false.
    if (mClosed) {
        app.sendLifecycle(ui::LifecycleEvent::Terminate);
        return false;
    }
    if (ui::Renderer::needsRedraw()) redraw();
    return true;
}

void WindowHost::run() {
    auto& loop = core::RunLoop::main();
    // Events and frames are polled from a repeating timer of the main loop on real time.
    bool running = true;
    std::function<void()> tick;
    tick = [&] {
        if (!pumpOnce()) {
            running = false;
            loop.stop();
            return;
        }
        // Posted after the pass has finished, so passes do not overlap and a slow one delays the
        // next instead of piling up.
        loop.postDelayed(1.0 / 60, this, tick, core::RunLoop::Mode::Common);
    };
    loop.postDelayed(0.0, this, tick, core::RunLoop::Mode::Common);
    loop.run();
    // The loop may have been stopped by someone else with a tick still pending. That tick refers
    // to this function's locals, so it has to be removed before they go out of scope.
    loop.cancel(this);
    (void)running;
}

}  // namespace host

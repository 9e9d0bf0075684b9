/*
 * Turns touches on the photo view into changes of its display transform, and on saving cuts the
 * avatar out of what lies under the window. imagefilePath and imgview have to be set before the
 * view loads, because viewDidLoad ends by calling getImge, which reads the file and sizes the
 * photo view to it. From then on the view's frame and transform are the shared state: the touch
 * methods write them and addTwoImageToOne reads them. editPress runs the saving chain of
 * ownAvatarPath, addTwoImageToOne and writeAvatar, and imgview gets the new picture when the write
 * succeeded.
 */
#include "app/transfer/KvMoveAndMergePicViewController.h"

#include <cmath>
#include <fstream>

#include "app/base/KQUIManager.h"
#include "lan/LwSpider.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Surface.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

#include <unistd.h>

// ---- KvMoveScaleImageView ----

gfx::AffineTransform KvMoveScaleImageView::translate(const gfx::AffineTransform& t, float dx, float dy) {
    gfx::AffineTransform r = t;
    // The step is given in the view's own coordinates, so it passes through the matrix before it
    // is added. With a = 2, c = 0 and tx = 5, a dx of 10 gives tx = 25.
    r.tx = float(float(t.tx) + float(t.a) * dx + float(t.c) * dy);
    r.ty = float(float(t.ty) + float(t.b) * dx + float(t.d) * dy);
    return r;
}

gfx::AffineTransform KvMoveScaleImageView::scale(const gfx::AffineTransform& t, float s) {
    // tx and ty are carried over unchanged, so scaling alters the size factors without adding a
    // shift. Factors multiply: a = 2 scaled by 1.5 becomes 3.
    gfx::AffineTransform r = t;
    r.a = float(t.a) * s;
    r.b = float(t.b) * s;
    r.c = float(t.c) * s;
    r.d = float(t.d) * s;
    return r;
}

int32_t KvMoveScaleImageView::distanceBetweenPoint1(ui::Point p1, ui::Point p2) {
    const float dx = float(p2.x) - float(p1.x), dy = float(p2.y) - float(p1.y);
    // The cast drops the fraction: offsets of 3 and 4 give 5, while 1 and 1 give 1 instead of
    // 1.41.
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

float KvMoveScaleImageView::angleBetweenPoint1(ui::Point p1, ui::Point p2) {
    return std::atan2(float(p1.y - p2.y), float(p1.x - p2.x));
}

void KvMoveScaleImageView::touchesBegan(const std::vector<ui::Touch>&) { isOne = true; }

void KvMoveScaleImageView::moveBy(const ui::Touch& touch) {
    // The touch's location in the view's own coordinates less the centre in the parent's: the
    // same correction after each accepted step, read afresh.
    const ui::Point p = touch.locationInView(this);
    const ui::Point c = center();
    setTransform(translate(transform(), float(p.x - c.x), float(p.y - c.y)));
}

// One touch drags and two touches drag and pinch. With no touch, or three and more, the transform
// stays as it is and nothing is logged.
void KvMoveScaleImageView::touchesMoved(const std::vector<ui::Touch>& touches) {
    if (touches.size() == 1) {
        const ui::Point p = touches[0].locationInView(this), q = touches[0].previousLocationInView(this);
        // Both positions are in the view's own coordinates, where a finger's path shrinks as the
        // scale grows. translate multiplies by the scale again, so at scale 2 a step of 5 here
        // moves the picture 10 in the parent and it keeps up with the finger.
        setTransform(translate(transform(), float(p.x - q.x), float(p.y - q.y)));
    } else if (touches.size() == 2) {
        // All four positions are read before any setTransform, because the view's own coordinates
        // shift as soon as its transform changes.
        const ui::Point p0 = touches[0].previousLocationInView(this), p1 = touches[1].previousLocationInView(this);
        const ui::Point c0 = touches[0].locationInView(this), c1 = touches[1].locationInView(this);
        const int32_t pmx = int32_t((p0.x + p1.x) * 0.5), pmy = int32_t((p0.y + p1.y) * 0.5);
        const int32_t cmx = int32_t((c0.x + c1.x) * 0.5), cmy = int32_t((c0.y + c1.y) * 0.5);
        const int32_t dx = cmx - pmx, dy = cmy - pmy;
        const int32_t prev = distanceBetweenPoint1(p0, p1), cur = distanceBetweenPoint1(c0, c1);
        // Fingers going from 100 to 150 apart give 1.5. If prev is 0 the float division yields
        // infinity or NaN, which fails the range test on t2.a below, so the scaling step is
        // skipped.
        const float ratio = float(cur) / float(prev);

        const gfx::AffineTransform s0 = transform();
        const gfx::AffineTransform t1 = translate(transform(), float(dx), float(dy));
        // A translation leaves a unchanged, so this asks whether the current scale lies between
        // 0.4 and 3.9. Outside that range the move is dropped.
        if (double(float(t1.a)) > 0.4 && double(float(t1.a)) < 3.9) {
            setTransform(t1);
            moveBy(touches[0]);
        }
        // The scale starts from transform() as the move has just left it, not from s0. At scale 2
        // a ratio of 1.5 gives 3 and is taken; at scale 3 it gives 4.5 and is refused.
        const gfx::AffineTransform t2 = scale(transform(), ratio);
        if (double(float(t2.a)) > 0.4 && double(float(t2.a)) < 3.9) {
            setTransform(t2);
            moveBy(touches[0]);
        }
        const double a = double(float(transform().a)), a0 = double(float(s0.a));
        // Close to a limit the whole step is undone, the move included, unless it leads clearly
        // away. From 3.86 a step to 3.82 is put back to s0, while one to 3.7 stays.
        if ((a0 > 3.85 && a > 3.8) || (a0 < 0.41 && a < 0.42)) setTransform(s0);
    } else {
        return;
    }
    const auto& t = transform();
    KV_LOG("transfor a %f b %f c %f d %f tx %f ty %f", t.a, t.b, t.c, t.d, t.tx, t.ty);
    KV_LOG("frame x %f , y %f", frame().origin.x, frame().origin.y);
    KV_LOG("center x %f , y %f", center().x, center().y);
}

// ---- KvMoveAndMergePicViewController ----

std::string KvMoveAndMergePicViewController::ownAvatarPath() {
    // Without an own device or a file manager the path is empty, which writeAvatar refuses.
    auto me = LwSpider::defaultSpider().getMyDevice();
    auto files = LwFileManager::manager();
    return me && files ? files->getAvatarPath(me->getPeerId()) : std::string();
}

void KvMoveAndMergePicViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<KvMoveAndMergePicViewController>(shared_from_this());

    realpic = KvMoveScaleImageView::create(ui::Rect(0, 0, 320, 320));
    realpic->setTag(kPhotoViewTag);
    if (img) {
        realpic->setImage(img);
        realpic->setFrame(ui::Rect(0, 0, img->size().width, img->size().height));
    }
    realpic->setUserInteractionEnabled(true);
    realpic->setMultipleTouchEnabled(true);
    contentLayerView->addSubview(realpic);

    // The window's corner at (60, 60) and its side of 200 are repeated in addTwoImageToOne; change
    // them together or the saved picture will differ from the one framed here.
    auto window = ui::ImageView::create(ui::Rect(60, 60, 200, 200));
    window->setImageNamed("tr_photo_edit_merge.png");
    contentLayerView->addSubview(window);
    // Four bands surround the window within the upper 320 x 320, and the fifth covers the 116
    // points beneath, down to 436. They are added after the photo and therefore lie over it.
    for (const ui::Rect& r : {ui::Rect(0, 0, 60, 320), ui::Rect(260, 0, 60, 320), ui::Rect(60, 0, 200, 60),
                              ui::Rect(60, 260, 200, 60), ui::Rect(0, 320, 320, 116)}) {
        auto mask = ui::ImageView::create(r);
        mask->setImageNamed("tr_pic_merge_backimg.png");
        contentLayerView->addSubview(mask);
    }

    setTitleLayerTitle("编辑名片");
    const double h = titleLayerView->frame().size.height;
    auto back = ui::Button::create(ui::Rect(6, (h - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    back->addTarget(self, &KvMoveAndMergePicViewController::backbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(back);
    auto save = ui::Button::create(ui::Rect(270, 3, 38, 38));
    save->setBackgroundImageNamed("save_normal.png", ui::Normal);
    save->setBackgroundImageNamed("save_hover.png", ui::Highlighted);
    save->addTarget(self, &KvMoveAndMergePicViewController::editPress, ui::TouchUpInside);
    titleLayerView->addSubview(save);

    contentLayerView->setClipsToBounds(true);
    // Has to come after realpic is created and added, since getImge sets its frame and finds it by
    // tag in the content layer.
    getImge();
}

void KvMoveAndMergePicViewController::getImge() {
    if (!imagefilePath) return;
    KV_LOG("%s", imagefilePath->c_str());
    // A file that can't be read leaves img null, which makes editPress skip the avatar.
    img = gfx::Picture::fromFile(*imagefilePath);
    if (!img) return;
    realpic->setFrame(ui::Rect(0, 0, img->size().width, img->size().height));
    if (auto v = std::dynamic_pointer_cast<ui::ImageView>(contentLayerView->viewWithTag(kPhotoViewTag))) v->setImage(img);
}

void KvMoveAndMergePicViewController::viewDidAppear(bool animated) {
    TwoLayerViewController::viewDidAppear(animated);
    if (!img || !contentLayerView) return;
    if (auto v = std::dynamic_pointer_cast<ui::ImageView>(contentLayerView->viewWithTag(kPhotoViewTag))) v->setImage(img);
}

void KvMoveAndMergePicViewController::backbtnPress() {
    // The delegate hears of the return before the pop. The photo picker clears its busy mark there
    // and accepts the next tap.
    if (auto d = delegate.lock()) d->OnKvMoveAndMergePicViewControllerPopBack();
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

gfx::PicturePtr KvMoveAndMergePicViewController::addTwoImageToOne(const gfx::PicturePtr&, const gfx::PicturePtr& photo) const {
    auto window = gfx::Surface::create(200, 200);
    if (!window) return nullptr;
    if (photo && realpic) {
        gfx::Canvas canvas(*window);
        const ui::Rect f = realpic->frame();
        const auto& t = realpic->transform();
        // Subtracting 60 changes content layer coordinates into window coordinates. A 640 x 480
        // photo at scale 0.5 with its frame at (0, 40) is drawn at (-60, -20), 320 x 240 large,
        // and the surface keeps the part inside 200 x 200.
        canvas.drawPicture(*photo, ui::Rect(f.origin.x - 60, f.origin.y - 60, photo->size().width * t.a,
                                            photo->size().height * t.d));
    }
    auto windowPicture = gfx::Picture::fromSurface(*window);
    auto avatar = gfx::Surface::create(100, 100);
    if (!avatar || !windowPicture) return nullptr;
    {
        gfx::Canvas canvas(*avatar);
        canvas.drawPicture(*windowPicture, ui::Rect(0, 0, 100, 100));
    }
    return gfx::Picture::fromSurface(*avatar);
}

bool KvMoveAndMergePicViewController::writeAvatar(const std::string& path, const gfx::PicturePtr& avatar) {
    if (path.empty() || !avatar) return false;
    auto jpeg = avatar->toImage().encodeJpeg(1.0);
    if (!jpeg) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    // mkDir may report failure for a folder that is already there, so the write is given up only
    // if the folder does not exist either.
    if (!LwFileManager::mkDir(folder) && !LwFileManager::isDirExist(folder)) return false;
    // A reader (the LAN server answering a peer) sees the old avatar or the new one, never half.
    const std::string temp = folder + "/.avatar." + std::to_string(::getpid()) + ".tmp";
    {
        // The temporary file lies in the avatar's own folder because a rename can't cross file
        // systems. Truncating discards what an earlier write under the same name left behind.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
        // Flushing first brings errors of the buffered write into the stream state tested next.
        out.flush();
        if (!out) {
            out.close();
            ::unlink(temp.c_str());
            KV_LOG("write to file failed");
            return false;
        }
    }
    // The stream was closed at the end of its block, so the complete file is what replaces the old
    // avatar.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        KV_LOG("write to file failed");
        return false;
    }
    return true;
}

void KvMoveAndMergePicViewController::editPress() {
    if (img && realpic) {
        auto avatar = addTwoImageToOne(gfx::Picture::named("tr_photo_edit_merge.png"), realpic->image());
        // The card's view changes only after a successful write, so it does not show an avatar
        // that was not stored.
        if (writeAvatar(ownAvatarPath(), avatar) && imgview) imgview->setImage(avatar);
    }
    // Runs after success and failure alike. The delegate is not told on this way out, so the
    // picker's busy mark stays set until the next picker loads.
    if (auto nav = KQUIManager::mainNavigationController()) nav->popToRootViewControllerAnimated(true);
}

#include "screens/shell/ViewExtensions.h"

#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"

std::shared_ptr<graphics::Image> imageNamedWithColor(const std::string& name, const graphics::Color& c) {
    auto dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "png" : name.substr(dot + 1);
    auto path = foundation::bundle::pathForResource(base, ext);
    if (!path) return nullptr;
    auto source = graphics::Image::imageWithContentsOfFile(*path);
    if (!source) return nullptr;
    // Multiply-filling through the image as a mask: the colour where there is ink, with
    // the ink's coverage as alpha (premultiplied), transparent elsewhere; drawn upright.
    int w = source->pixelWidth(), h = source->pixelHeight();
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double a = source->pixelAt(x, y).a / 255.0 * c.alpha;
            auto* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(c.red * a * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(c.green * a * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(c.blue * a * 255));
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
        }
    }
    return graphics::Image::imageWithPixels(w, h, std::move(px), 1.0);
}

void pauseAnimation(ui::Layer& layer, bool pause) {
    if (pause) {
        double t = layer.convertTime(ui::Layer::mediaTime(), nullptr);
        layer.setSpeed(0);
        layer.setTimeOffset(t);
        return;
    }
    // Resuming a running layer would throw its time back by its offset: leave it be.
    if (layer.speed() != 0) return;
    double paused = layer.timeOffset();
    layer.setSpeed(1.0);
    layer.setTimeOffset(0);
    layer.setBeginTime(0);
    layer.setBeginTime(layer.convertTime(ui::Layer::mediaTime(), nullptr) - paused);
}

RefreshHeaderViewEx::RefreshHeaderViewEx(const graphics::Rect& frame) : View(frame) {
    label_ = ui::View::make<ui::Label>(graphics::Rect(0, frame.height() - 30, frame.width(), 20));
    label_->setAutoresizingMask(ui::FlexibleWidth);
    label_->setFont(graphics::Font::systemFontOfSize(12));
    label_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(label_);
}

void RefreshHeaderViewEx::refreshLastUpdatedDate() {
    auto d = delegate_.lock();
    std::optional<foundation::Date> date;
    if (d) date = d->refreshTableHeaderDataSourceLastUpdated(*this);
    if (!date) {
        label_->setText("");
        return;
    }
    foundation::DateFormatter formatter("YYYY/MM/dd HH:mm:ss");
    label_->setText("最終更新日: " + formatter.stringFromDate(*date));
    auto defaults = foundation::UserDefaults::standard();
    defaults->setObject(kLastRefreshKey, foundation::Value(label_->text()));
    defaults->synchronize();
}

#!/usr/bin/env python3
"""Writes product titles for the segmenter's agreement test, one a line.

usage: make_titles.py [COUNT] [SEED] > titles.txt

The titles are made up from parts the way shop titles are written: a brand
(Chinese, Latin or both), model names with digits, specifications, selling
words, marketing brackets in full-width and half-width punctuation, spaces
of several kinds, and now and then an emoji or a full-width letter. Same
COUNT and SEED, same file.
"""
import random
import sys

BRANDS = [
    "Apple/苹果", "华为HUAWEI", "小米", "Xiaomi", "Redmi", "OPPO", "vivo", "荣耀", "三星Samsung", "一加OnePlus",
    "realme真我", "魅族", "联想Lenovo", "戴尔DELL", "惠普HP", "华硕ASUS", "罗技Logitech", "索尼SONY", "飞利浦",
    "美的Midea", "格力GREE", "海尔Haier", "九阳Joyoung", "苏泊尔SUPOR", "小熊", "松下Panasonic", "戴森Dyson",
    "优衣库", "UNIQLO", "耐克Nike", "阿迪达斯adidas", "李宁", "安踏ANTA", "特步", "鸿星尔克", "回力", "森马",
    "太平鸟", "波司登", "七匹狼", "花花公子", "南极人", "恒源祥", "三只松鼠", "良品铺子", "百草味", "蒙牛",
    "伊利", "农夫山泉", "雀巢Nestle", "欧莱雅L'OREAL", "兰蔻LANCOME", "雅诗兰黛", "完美日记", "花西子", "珀莱雅",
    "自然堂", "百雀羚", "资生堂", "SK-II", "MAC魅可", "迪奥Dior", "香奈儿CHANEL", "Zara", "H&M", "无印良品MUJI",
    "宜家IKEA", "全友家居", "林氏木业", "源氏木语", "3M", "得力deli", "晨光M&G", "乐高LEGO", "babycare", "好孩子",
    "贝亲", "帮宝适", "花王Merries", "飞鹤", "君乐宝", "Jeep吉普", "骆驼CAMEL", "北面TheNorthFace", "迪卡侬",
    "公牛BULL", "绿联UGREEN", "倍思Baseus", "Anker安克", "漫步者EDIFIER", "JBL", "Bose", "大疆DJI", "佳能Canon",
    "尼康Nikon", "富士FUJIFILM", "膳魔师THERMOS", "象印", "虎牌TIGER", "摩飞", "北鼎", "小狗", "追觅", "科沃斯",
    "石头科技", "云鲸", "添可TINECO", "徕芬", "飞科FLYCO", "博朗BRAUN", "欧乐B", "舒客", "云南白药", "蓝月亮",
    "立白", "维达Vinda", "清风", "心相印", "洁柔", "得宝Tempo", "茶颜悦色", "瑞幸luckin", "三顿半", "元气森林",
]
PRODUCTS = [
    "手机", "5G手机", "智能手机", "平板电脑", "笔记本电脑", "游戏本", "机械键盘", "无线鼠标", "蓝牙耳机", "降噪耳机",
    "充电宝", "快充头", "数据线", "手机壳", "钢化膜", "智能手表", "运动手环", "电饭煲", "空气炸锅", "破壁机",
    "豆浆机", "电热水壶", "扫地机器人", "吸尘器", "吹风机", "电动牙刷", "剃须刀", "加湿器", "电风扇", "空调",
    "冰箱", "洗衣机", "连衣裙", "T恤", "短袖T恤", "卫衣", "羽绒服", "牛仔裤", "阔腿裤", "运动鞋", "跑步鞋",
    "帆布鞋", "双肩包", "斜挎包", "行李箱", "保温杯", "马克杯", "床上四件套", "乳胶枕", "记忆棉枕头", "沙发",
    "书桌", "电脑椅", "收纳箱", "晾衣架", "拖把", "纸巾", "洗衣液", "沐浴露", "洗发水", "面霜", "精华液", "口红",
    "粉底液", "防晒霜", "面膜", "香水", "坚果礼盒", "每日坚果", "牛肉干", "螺蛳粉", "自热火锅", "咖啡豆",
    "挂耳咖啡", "绿茶", "普洱茶", "纯牛奶", "酸奶", "矿泉水", "奶粉", "纸尿裤", "婴儿推车", "儿童积木",
    "拼装玩具", "遥控汽车", "毛绒玩具", "钓鱼竿", "帐篷", "登山杖", "瑜伽垫", "哑铃", "跳绳", "自行车",
    "电动车头盔", "行车记录仪", "车载充电器", "相机", "微单相机", "镜头", "无人机", "投影仪", "路由器", "U盘",
    "移动硬盘", "固态硬盘", "显示器", "打印机", "中性笔", "笔记本", "文件夹", "台灯", "LED灯泡", "插线板",
]
ADJECTIVES = [
    "新款", "2024新款", "2025年新款", "夏季", "秋冬", "春秋款", "韩版", "宽松", "修身", "显瘦", "百搭", "ins风",
    "ins潮", "网红", "爆款", "同款", "明星同款", "加厚", "加绒", "透气", "防水", "超薄", "便携", "大容量",
    "迷你", "静音", "智能", "家用", "商用", "办公", "学生", "男士", "女士", "男女", "儿童", "宝宝", "孕妇",
    "中老年", "情侣", "高端", "轻奢", "复古", "简约", "北欧风", "日系", "国潮", "原创", "手工", "纯手工", "天然",
    "有机", "无糖", "低脂", "0糖0卡", "进口", "国行", "港版", "原装", "正品", "官方", "旗舰", "定制", "可定制",
    "免安装", "一体式", "多功能", "全自动", "半自动", "无线", "有线", "双频", "高清", "4K", "8K", "蓝光",
]
SPECS = [
    "256GB", "128G", "512GB", "1TB", "8+256G", "12GB+512GB", "16G+1T", "6.7英寸", "15.6寸", "27英寸", "144Hz",
    "240Hz", "3.5mm", "20000mAh", "65W", "120W快充", "PD20W", "USB-C", "Type-C", "Wi-Fi6", "WiFi6E", "蓝牙5.3",
    "1.5L", "5L", "2.5升", "500ml", "330ml*24瓶", "1kg", "500g", "2斤装", "5斤", "100片", "3包", "10卷",
    "S/M/L/XL", "XXL", "36-44码", "39码", "均码", "80x200cm", "1.8m", "2米", "M2", "i7-13700H", "RTX4060",
    "骁龙8Gen3", "A17Pro", "M3芯片", "2000W", "1200W", "IPX7", "40dB", "99.9%", "100%纯棉", "95%棉", "真丝",
    "304不锈钢", "316L", "A类", "0甲醛", "E0级", "7天", "24小时", "3年质保", "No.1", "C++", "AT&T", "c#",
]
MODELS = [
    "iPhone 15 Pro Max", "iPhone15", "Mate60 Pro", "P70", "nova12", "Redmi Note13 Pro+", "K70", "14 Ultra",
    "Find X7", "Reno11", "X100 Pro", "Galaxy S24", "Z Fold5", "MacBook Air", "iPad Pro", "AirPods Pro2",
    "Apple Watch S9", "ThinkPad X1", "XPS 13", "ROG", "PS5", "Switch OLED", "GoPro12", "Mini 4 Pro", "Osmo Pocket3",
    "V15", "G502", "MX Master 3S", "WH-1000XM5", "QC45", "Air Jordan 1", "990v6", "Ultraboost", "Gel-Kayano 30",
    "X-ONE", "K8", "A1", "R2-D2", "B-52", "GT-R", "AK47", "Q3", "N95", "KN95", "3D", "AR/VR", "VR眼镜",
]
PROMOS = [
    "【官方正品】", "【现货速发】", "【顺丰包邮】", "【买一送一】", "【限时特价】", "[官方旗舰店]", "(赠品)",
    "（送礼品）", "「爆款」", "『正品保障』", "〔新品〕", "【2件8折】", "【领券立减50】", "★热卖★", "▲新品▲",
    "√正品", "✔包邮", "🔥爆款", "❤️送女友", "✨ins", "～", "~", "!", "！", "!!", "包邮", "顺丰包邮", "现货",
    "当天发货", "48小时发货", "七天无理由", "假一赔十", "官方旗舰店", "旗舰店", "专卖店", "直营", "清仓",
    "特价", "秒杀", "限量", "礼盒装", "送礼", "生日礼物", "送男友", "送女友", "送老婆", "七夕礼物", "年货",
]
PUNCT = [" ", " ", " ", "　", "/", "|", "｜", "、", "，", ",", "·", "•", "+", "-", "_", "&", "#", "—", "：", ":",
         ";", "；", ".", "。", "*", "×", "\u00a0", "\t"]
RARE = ["Ａ", "ＢＣ", "１２３", "ｉＰｈｏｎｅ", "Ⅱ", "℃", "°C", "²", "½", "α", "β", "Ω", "é", "ü", "ø", "ß", "😀", "👍",
        "🎁", "〇", "㎡", "¥", "￥", "$", "€", "@", "%", "‰", "°", "×", "÷", "±", "≤", "≥", "→", "①", "②", "Ⓡ", "™", "®",
        "©", "§", "𠮷", "丂", "乂", "嘦", "槑", "囧", "兲", "龘", "\u9fd6", "\u9fa5", "\u3400", "々", "ヶ", "の", "ー",
        "가", "한국", "ру", "Θ"]
SELLING = [
    "男款", "女款", "新品上市", "爆款推荐", "口碑推荐", "好评如潮", "热销", "月销过万", "回购率高", "品质保证",
    "官方授权", "厂家直销", "工厂直发", "支持验货", "可开发票", "送运费险", "全国联保", "以旧换新", "分期免息",
    "大促", "双11", "双十一", "618", "年终大促", "开学季", "情人节", "520", "母亲节", "父亲节", "中秋", "国庆",
    "春节不打烊", "宿舍神器", "懒人必备", "居家必备", "出差旅行", "户外露营", "健身房", "办公室", "学生党",
    "打工人", "上班族", "小户型", "大户型", "卧室", "客厅", "厨房", "卫生间", "阳台", "车载", "宠物", "猫咪",
    "狗狗", "婴儿", "新生儿", "孕产妇", "老人", "男孩", "女孩", "中大童", "小童", "亲子装", "大码", "胖mm",
]


def pick(rng, items):
    return items[rng.randrange(len(items))]


def sep(rng):
    r = rng.random()
    if r < 0.55:
        return ""
    if r < 0.85:
        return " "
    return pick(rng, PUNCT)


def title(rng):
    parts = []
    if rng.random() < 0.25:
        parts.append(pick(rng, PROMOS))
    if rng.random() < 0.8:
        parts.append(pick(rng, BRANDS))
    for _ in range(rng.randint(1, 3)):
        parts.append(pick(rng, ADJECTIVES))
    if rng.random() < 0.4:
        parts.append(pick(rng, MODELS))
    parts.append(pick(rng, PRODUCTS))
    for _ in range(rng.randint(0, 3)):
        parts.append(pick(rng, SPECS))
    for _ in range(rng.randint(0, 3)):
        parts.append(pick(rng, SELLING))
    if rng.random() < 0.3:
        parts.append(pick(rng, PROMOS))
    if rng.random() < 0.15:
        parts.insert(rng.randrange(len(parts) + 1), pick(rng, RARE))
    if rng.random() < 0.2:
        # Words run together without a separator, as sellers cram them.
        i = rng.randrange(len(parts))
        parts[i] = parts[i] + pick(rng, PRODUCTS + SELLING)
    text = ""
    for i, part in enumerate(parts):
        text += (sep(rng) if i else "") + part
    if rng.random() < 0.05:
        text = " " + text
    if rng.random() < 0.05:
        text = text + " "
    return text


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    rng = random.Random(seed)
    out = sys.stdout.buffer
    for _ in range(count):
        out.write(title(rng).encode("utf-8") + b"\n")


if __name__ == "__main__":
    main()
